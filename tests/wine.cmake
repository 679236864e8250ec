# The end-to-end tests on both platforms: against the native quorvantil, and,
# when QUORVANTIL_WIN_EXE names a cross-built quorvantil.exe, against it under
# Wine.  Without the .exe or Wine the Wine cases skip, unless
# QUORVANTIL_REQUIRE_WINE=1 is set, which makes them fail instead.
add_library(wine_support STATIC wine_support.cpp)
target_include_directories(wine_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(wine_support PRIVATE
  QUORVANTIL_WINE_TEMPLATE="${CMAKE_CURRENT_BINARY_DIR}/wine-template")
target_link_libraries(wine_support PUBLIC e2e_support)

add_executable(wine_template_make wine_template_main.cpp)
target_link_libraries(wine_template_make PRIVATE wine_support)
add_test(NAME wine_template_make COMMAND wine_template_make)
set_tests_properties(wine_template_make PROPERTIES
  FIXTURES_SETUP wine_template SKIP_RETURN_CODE 77 TIMEOUT 300)

add_executable(wine_e2e_tests wine_e2e_tests.cpp)
target_link_libraries(wine_e2e_tests PRIVATE wine_support GTest::gtest_main)
add_dependencies(wine_e2e_tests quorvantil)
if(TARGET quorvantil-sim)
  add_dependencies(wine_e2e_tests quorvantil-sim)
endif()
gtest_discover_tests(wine_e2e_tests TEST_PREFIX "wine_e2e." DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED wine_template)
