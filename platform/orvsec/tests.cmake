# Under Wine: the stand-in's answers against the registry and the system's product type.
add_executable(orvsec_probe orvsec_probe.cpp)
target_link_libraries(orvsec_probe PRIVATE orvsec64)

add_executable(orvsec_tests orvsec_test.cpp)
target_link_libraries(orvsec_tests PRIVATE orvsec64 win32_station gtest gtest_main)
tal_warnings(orvsec_tests)
add_dependencies(orvsec_tests orvsec_probe)
tal_add_wine_test(wine.orvsec orvsec_tests)
