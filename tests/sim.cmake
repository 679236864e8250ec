# The simulator's tests: its cartridge code as a library, the program seen
# from its port, and the real client against it.
add_executable(sim_cart_tests sim_cart_tests.cpp)
target_link_libraries(sim_cart_tests PRIVATE quorvantil_sim_core GTest::gtest_main)
gtest_discover_tests(sim_cart_tests PROPERTIES LABELS unit)

add_executable(sim_device_tests sim_device_tests.cpp)
target_link_libraries(sim_device_tests PRIVATE sim_support quorvantil_sim_core GTest::gtest_main)
add_dependencies(sim_device_tests quorvantil-sim)
gtest_discover_tests(sim_device_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 LABELS e2e)

add_executable(sim_e2e_tests sim_e2e_tests.cpp)
target_link_libraries(sim_e2e_tests PRIVATE e2e_session quorvantil_sim_core GTest::gtest_main)
add_dependencies(sim_e2e_tests quorvantil-sim quorvantil)
gtest_discover_tests(sim_e2e_tests DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 180 LABELS e2e COST 10)
