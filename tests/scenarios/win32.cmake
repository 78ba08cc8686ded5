# The station scenarios on the win32 backend: the real tal64.dll and orvsec64.dll, loaded by
# name from beside the program, under Wine in the prefix of the wine fixture.
add_executable(tal_scenarios_win32 ${SCENARIO_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/station_win32.cpp)
target_include_directories(tal_scenarios_win32 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tal_scenarios_win32 PRIVATE win32_station talopts_logic gtest gtest_main)
tal_warnings(tal_scenarios_win32)
tal_add_wine_test(wine.scenarios tal_scenarios_win32)
