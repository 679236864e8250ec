# End-to-end fault tests: the real program against a device the test plays
# on a pty, unplugged, silent, talking garbage, or shared with a second program.
add_executable(fault_e2e_tests fault_e2e_tests.cpp)
target_link_libraries(fault_e2e_tests PRIVATE e2e_session GTest::gtest_main)
add_dependencies(fault_e2e_tests quorvantil)
gtest_discover_tests(fault_e2e_tests DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 120 LABELS e2e COST 5)
