# The cross-built quorvantil.exe under Wine, when QUORVANTIL_WIN_EXE names
# it.  Without the .exe or Wine these tests skip, unless
# QUORVANTIL_REQUIRE_WINE=1 is set, which makes them fail instead.
add_executable(wine_template_make wine_template_main.cpp)
target_link_libraries(wine_template_make PRIVATE wine_support)
add_test(NAME wine_template_make COMMAND wine_template_make)
set_tests_properties(wine_template_make PROPERTIES
  FIXTURES_SETUP wine_template SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS wine COST 100)

add_executable(wine_e2e_tests wine_e2e_tests.cpp)
target_link_libraries(wine_e2e_tests PRIVATE e2e_session GTest::gtest_main)
add_dependencies(wine_e2e_tests quorvantil quorvantil-sim)
gtest_discover_tests(wine_e2e_tests TEST_PREFIX "wine_e2e." DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 180 LABELS wine COST 20 FIXTURES_REQUIRED wine_template)
