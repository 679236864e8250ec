# The dump checker's tests: its parts as units, the real program on image
# files the tests make, and (with the simulator built) a dump made by the
# real client from the simulator's demo cartridge.
add_library(check_test_images STATIC ${CMAKE_CURRENT_LIST_DIR}/check_images.cpp)
target_include_directories(check_test_images PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(check_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/check_digest_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_rom_tests.cpp)
target_link_libraries(check_unit_tests PRIVATE
  quorvantil_check_core check_test_images e2e_support GTest::gtest_main)
gtest_discover_tests(check_unit_tests PROPERTIES TIMEOUT 60 LABELS check)

add_executable(check_cli_tests ${CMAKE_CURRENT_LIST_DIR}/check_cli_tests.cpp)
target_link_libraries(check_cli_tests PRIVATE check_test_images e2e_support GTest::gtest_main)
add_dependencies(check_cli_tests quorvantil-check)
gtest_discover_tests(check_cli_tests PROPERTIES TIMEOUT 60 LABELS check)

if(TARGET quorvantil-sim)
  add_executable(check_dump_tests ${CMAKE_CURRENT_LIST_DIR}/check_dump_tests.cpp)
  target_link_libraries(check_dump_tests PRIVATE e2e_support GTest::gtest_main)
  add_dependencies(check_dump_tests quorvantil quorvantil-sim quorvantil-check)
  gtest_discover_tests(check_dump_tests PROPERTIES TIMEOUT 120 LABELS check)
endif()
