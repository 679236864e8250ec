# quorvantil-cli's tests: its parts as units, the real program against the
# simulator and devices played on ptys, and (given QUORVANTIL_WIN_CLI_EXE)
# the cross-built quorvantil-cli.exe under Wine.
add_executable(cli_unit_tests ${CMAKE_CURRENT_LIST_DIR}/cli_unit_tests.cpp)
target_link_libraries(cli_unit_tests PRIVATE quorvantil_cli_core quorvantil_system e2e_support
  GTest::gtest_main)
gtest_discover_tests(cli_unit_tests TEST_LIST cli_unit_cases PROPERTIES TIMEOUT 60)
quorvantil_labels(cli_unit_cases cli unit)

add_executable(cli_vote_tests ${CMAKE_CURRENT_LIST_DIR}/cli_vote_tests.cpp)
target_link_libraries(cli_vote_tests PRIVATE quorvantil_cli_core quorvantil_system GTest::gtest_main)
gtest_discover_tests(cli_vote_tests TEST_LIST cli_vote_cases PROPERTIES TIMEOUT 60)
quorvantil_labels(cli_vote_cases cli unit)

# The .exe: QUORVANTIL_WIN_CLI_EXE, else where the cross build that made
# QUORVANTIL_WIN_EXE puts it.
set(cli_win_exe "${QUORVANTIL_WIN_CLI_EXE}")
if(NOT cli_win_exe AND QUORVANTIL_WIN_EXE)
  get_filename_component(cli_win_build_dir ${QUORVANTIL_WIN_EXE} DIRECTORY)
  set(cli_win_exe ${cli_win_build_dir}/cli/quorvantil-cli.exe)
endif()

add_library(cli_support STATIC ${CMAKE_CURRENT_LIST_DIR}/cli_support.cpp)
target_include_directories(cli_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cli_support PUBLIC e2e_session)
target_compile_definitions(cli_support PRIVATE
  QUORVANTIL_CLI_BIN="$<TARGET_FILE:quorvantil-cli>"
  QUORVANTIL_CLI_EXE="${cli_win_exe}"
  QUORVANTIL_CLI_VERSION="${PROJECT_VERSION}"
  QUORVANTIL_CLI_README="${PROJECT_SOURCE_DIR}/README.md")

add_executable(cli_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/cli_e2e_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_contact_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/safety_support.cpp)
target_link_libraries(cli_e2e_tests PRIVATE cli_support check_test_images GTest::gtest_main)
add_dependencies(cli_e2e_tests quorvantil-cli quorvantil-sim quorvantil)
gtest_discover_tests(cli_e2e_tests DISCOVERY_TIMEOUT 30 TEST_LIST cli_e2e_cases
  PROPERTIES TIMEOUT 180 COST 10)
quorvantil_labels(cli_e2e_cases cli e2e)

# The Camera's PNGs, read back by a decoder of the tests' own on zlib.
find_package(ZLIB REQUIRED)
add_library(camera_support STATIC ${CMAKE_CURRENT_LIST_DIR}/camera_support.cpp)
target_include_directories(camera_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(camera_support PUBLIC ZLIB::ZLIB)

add_executable(cli_wine_tests ${CMAKE_CURRENT_LIST_DIR}/cli_wine_tests.cpp)
target_link_libraries(cli_wine_tests PRIVATE cli_support camera_support GTest::gtest_main)
add_dependencies(cli_wine_tests quorvantil-sim)
gtest_discover_tests(cli_wine_tests TEST_PREFIX "wine_cli." DISCOVERY_TIMEOUT 30
  TEST_LIST cli_wine_cases PROPERTIES TIMEOUT 300 COST 20 FIXTURES_REQUIRED wine_template)
quorvantil_labels(cli_wine_cases cli wine)

add_executable(cli_vote_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/cli_vote_e2e_tests.cpp)
target_link_libraries(cli_vote_e2e_tests PRIVATE cli_support GTest::gtest_main)
add_dependencies(cli_vote_e2e_tests quorvantil-cli quorvantil-sim)
gtest_discover_tests(cli_vote_e2e_tests DISCOVERY_TIMEOUT 30 TEST_LIST cli_vote_e2e_cases
  PROPERTIES TIMEOUT 180 COST 10)
quorvantil_labels(cli_vote_e2e_cases cli e2e)

add_executable(cli_camera_tests ${CMAKE_CURRENT_LIST_DIR}/cli_camera_tests.cpp)
target_link_libraries(cli_camera_tests PRIVATE quorvantil_cli_core quorvantil_system cli_support
  camera_support GTest::gtest_main)
add_dependencies(cli_camera_tests quorvantil-cli quorvantil-check quorvantil-sim)
gtest_discover_tests(cli_camera_tests DISCOVERY_TIMEOUT 30 TEST_LIST cli_camera_cases
  PROPERTIES TIMEOUT 120 COST 5)
quorvantil_labels(cli_camera_cases cli e2e)
