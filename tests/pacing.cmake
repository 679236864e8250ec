# The pauses and the console end to end, natively and under Wine.  The
# console probe is a Windows program that the tests build with the cross
# compiler; the copy makes a missing or renamed source fail here.
configure_file(wine_console_probe.cpp ${CMAKE_CURRENT_BINARY_DIR}/wine_console_probe.cpp COPYONLY)
add_executable(pacing_e2e_tests pacing_e2e_tests.cpp)
target_compile_definitions(pacing_e2e_tests PRIVATE
  QUORVANTIL_CONSOLE_PROBE="${CMAKE_CURRENT_BINARY_DIR}/wine_console_probe.cpp")
target_link_libraries(pacing_e2e_tests PRIVATE e2e_session GTest::gtest_main)
add_dependencies(pacing_e2e_tests quorvantil)
quorvantil_discover_split(pacing_e2e_tests "pacing_e2e." 5 TIMEOUT 180)
