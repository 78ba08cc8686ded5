# provision.exe sets up a demo station (scripts/provision-station.sh runs it); its test runs it
# as a person would and reads the station back through the real tal64.dll.
add_executable(provision ${CMAKE_CURRENT_LIST_DIR}/provision.cpp)
target_link_libraries(provision PRIVATE win32_station)
tal_warnings(provision)

add_executable(provision_tests ${CMAKE_CURRENT_LIST_DIR}/provision_test.cpp)
target_link_libraries(provision_tests PRIVATE win32_station gtest gtest_main)
tal_warnings(provision_tests)
add_dependencies(provision_tests provision)
tal_add_wine_test(wine.provision provision_tests)

# The callers of the race between changes, of the kills of one and of the menu probes, run by
# scripts/race-wine.sh, scripts/kill-wine.sh, scripts/menu-cycles-wine.sh and
# scripts/menu-kill-wine.sh.
# race_client reads the service and policy tables from the library's core and the registry directly
# (win32_station); it calls the exports of tal64.dll.
add_executable(race_client ${CMAKE_CURRENT_LIST_DIR}/race_client.cpp)
target_link_libraries(race_client PRIVATE win32_station)
tal_warnings(race_client)
add_dependencies(race_client tal64 orvsec64)
