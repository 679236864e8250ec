# The release packages, extracted and run (package_tests.cpp).  test.sh makes
# them first, then runs `ctest -L package`:
#   cpack -G DEB --config build-test/CPackConfig.cmake -B build-test
#   cpack -G ZIP --config build-win/CPackConfig.cmake -B build-win
# The paths below are where those land; the zip is looked for beside the
# QUORVANTIL_WIN_EXE the cross build made.
execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE deb_architecture_status ERROR_QUIET)
set(package_deb "")
if(deb_architecture_status EQUAL 0)
  set(package_deb ${PROJECT_BINARY_DIR}/quorvantil_${PROJECT_VERSION}_${deb_architecture}.deb)
endif()
set(package_zip "")
if(QUORVANTIL_WIN_EXE)
  get_filename_component(win_build_dir ${QUORVANTIL_WIN_EXE} DIRECTORY)
  set(package_zip ${win_build_dir}/quorvantil-${PROJECT_VERSION}-win32.zip)
endif()

add_executable(package_tests ${CMAKE_CURRENT_LIST_DIR}/package_tests.cpp)
target_link_libraries(package_tests PRIVATE wine_support quorvantil_version GTest::gtest_main)
target_compile_definitions(package_tests PRIVATE
  QUORVANTIL_PACKAGE_DEB="${package_deb}"
  QUORVANTIL_PACKAGE_ZIP="${package_zip}"
  QUORVANTIL_BUILD_DIR="${PROJECT_BINARY_DIR}"
  QUORVANTIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  QUORVANTIL_CMAKE="${CMAKE_COMMAND}"
  QUORVANTIL_MAN_PAGES=$<BOOL:${QUORVANTIL_MAN}>)
# The install case installs what the build made.
add_dependencies(package_tests ${quorvantil_installed_programs} quorvantil_man_pages)
gtest_discover_tests(package_tests TEST_PREFIX "package." DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 180 LABELS package FIXTURES_REQUIRED wine_template)
