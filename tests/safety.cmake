# What the user holds survives every fault: the save, the earlier dump, the
# port.  The logic tests are in client_logic_tests; these run the real
# program, natively and (when QUORVANTIL_WIN_EXE is given) under Wine.
add_executable(safety_e2e_tests safety_e2e_tests.cpp safety_support.cpp)
target_link_libraries(safety_e2e_tests PRIVATE e2e_session GTest::gtest_main)
add_dependencies(safety_e2e_tests quorvantil)
quorvantil_discover_split(safety_e2e_tests "safety." 5 TIMEOUT 180)
