# The dump checker's tests: its parts as units, the real program on image
# files and DATs the tests make (natively, and as quorvantil-check.exe under
# Wine when QUORVANTIL_WIN_CHECK_EXE names one), and (with the simulator
# built) a dump made by the real client from the simulator's demo cartridge.
set(QUORVANTIL_WIN_CHECK_EXE "" CACHE FILEPATH
    "A cross-built quorvantil-check.exe for the checker's tests to run under Wine as well")

add_library(check_test_images STATIC ${CMAKE_CURRENT_LIST_DIR}/check_images.cpp)
target_include_directories(check_test_images PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The tests work out the digests a DAT lists with libgcrypt's one-shot call.
target_include_directories(check_test_images SYSTEM PRIVATE ${QUORVANTIL_GCRYPT_INCLUDE_DIR})
target_link_libraries(check_test_images PUBLIC quorvantil_cart ${QUORVANTIL_GCRYPT_LIBRARY})

add_executable(check_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/check_digest_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_rom_tests.cpp)
target_link_libraries(check_unit_tests PRIVATE
  quorvantil_check_core check_test_images e2e_support GTest::gtest_main)
gtest_discover_tests(check_unit_tests TEST_LIST check_unit_cases PROPERTIES TIMEOUT 60)
quorvantil_labels(check_unit_cases check unit)

add_executable(check_cli_tests ${CMAKE_CURRENT_LIST_DIR}/check_cli_tests.cpp)
target_compile_definitions(check_cli_tests PRIVATE
  QUORVANTIL_CHECK_EXE="${QUORVANTIL_WIN_CHECK_EXE}")
target_link_libraries(check_cli_tests PRIVATE check_test_images wine_support GTest::gtest_main)
add_dependencies(check_cli_tests quorvantil-check)
set(check_wine_tests "*_Wine:CheckCliWine.*")
gtest_discover_tests(check_cli_tests TEST_FILTER "-${check_wine_tests}"
  TEST_LIST check_cli_cases PROPERTIES TIMEOUT 90)
quorvantil_labels(check_cli_cases check e2e)
# Under Wine: each case copies the template prefix that wine_template_make
# builds once.
gtest_discover_tests(check_cli_tests TEST_FILTER "${check_wine_tests}" TEST_PREFIX "wine_check."
  DISCOVERY_TIMEOUT 30 TEST_LIST check_wine_cases
  PROPERTIES TIMEOUT 180 COST 5 FIXTURES_REQUIRED wine_template)
quorvantil_labels(check_wine_cases check wine)

if(TARGET quorvantil-sim)
  add_executable(check_dump_tests ${CMAKE_CURRENT_LIST_DIR}/check_dump_tests.cpp)
  target_link_libraries(check_dump_tests PRIVATE e2e_support GTest::gtest_main)
  add_dependencies(check_dump_tests quorvantil quorvantil-sim quorvantil-check)
  gtest_discover_tests(check_dump_tests TEST_LIST check_dump_cases PROPERTIES TIMEOUT 120 COST 5)
  quorvantil_labels(check_dump_cases check e2e)
endif()
