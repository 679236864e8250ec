# The cross-built Windows programs: their files as the Windows loader reads
# them, and (under Wine) the probes the cross build puts beside
# quorvantil.exe.  The .exe files default to where the cross build that made
# QUORVANTIL_WIN_EXE puts them.
set(windows_console_exe "${QUORVANTIL_WIN_EXE}")
set(windows_cli_exe "${QUORVANTIL_WIN_CLI_EXE}")
set(windows_check_exe "${QUORVANTIL_WIN_CHECK_EXE}")
if(QUORVANTIL_WIN_EXE)
  get_filename_component(windows_build_dir ${QUORVANTIL_WIN_EXE} DIRECTORY)
  if(NOT windows_cli_exe)
    set(windows_cli_exe ${windows_build_dir}/cli/quorvantil-cli.exe)
  endif()
  if(NOT windows_check_exe)
    set(windows_check_exe ${windows_build_dir}/check/quorvantil-check.exe)
  endif()
endif()

add_executable(windows_tests ${CMAKE_CURRENT_LIST_DIR}/windows_tests.cpp)
target_compile_definitions(windows_tests PRIVATE
  QUORVANTIL_WINDOWS_CONSOLE_EXE="${windows_console_exe}"
  QUORVANTIL_WINDOWS_CLI_EXE="${windows_cli_exe}"
  QUORVANTIL_WINDOWS_CHECK_EXE="${windows_check_exe}")
target_link_libraries(windows_tests PRIVATE e2e_session GTest::gtest_main)
gtest_discover_tests(windows_tests TEST_PREFIX "windows." DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 180 LABELS wine COST 5 FIXTURES_REQUIRED wine_template)
