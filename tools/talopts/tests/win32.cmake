# talopts under Wine: the program run as a child process against a station provisioned through
# the real registry and service control manager, beside the real tal64.dll, and beside two
# stand-ins that are not the library.
foreach(stub get_only overflowing)
  string(REPLACE "_" "-" folder ${stub})
  add_library(talopts_stub_${stub} SHARED ${CMAKE_CURRENT_LIST_DIR}/wine/stub_${stub}.cpp ${TAL_DIR}/bounded_text.cpp)
  target_include_directories(talopts_stub_${stub} PRIVATE ${TAL_DIR})
  set_target_properties(talopts_stub_${stub} PROPERTIES
    PREFIX "" OUTPUT_NAME tal64
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/talopts-stubs/${folder}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/talopts-stubs/${folder})
  tal_warnings(talopts_stub_${stub})
endforeach()

add_executable(talopts_wine_tests ${CMAKE_CURRENT_LIST_DIR}/wine/talopts_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/../win32_text.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/scenarios/station_win32.cpp)
target_link_libraries(talopts_wine_tests PRIVATE talopts_logic win32_station gtest gtest_main version shell32)
# Every JSON document the tests read is checked against the schema by validate_json.py, run with
# Debian's python3-jsonschema on the Unix side (Wine starts Unix programs by their path).
target_compile_definitions(talopts_wine_tests PRIVATE TALOPTS_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/.."
                                                      TALOPTS_SCHEMA="${TALOPTS_SCHEMA}")
# What the tools' tests share (tests/test_cases.h).
target_include_directories(talopts_wine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
tal_warnings(talopts_wine_tests)
add_dependencies(talopts_wine_tests talopts talopts_schema_json talopts_stub_get_only talopts_stub_overflowing race_client)
tal_add_wine_test(wine.talopts talopts_wine_tests)
