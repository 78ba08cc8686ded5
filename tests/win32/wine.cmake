# Windows test programs: GoogleTest cross-built from the Debian sources, the helpers of the
# win32 station, and the Wine fixture in which CTest runs every such program.
#   wine.prefix    makes a fresh prefix inside the build tree, once per test run
#   wine.shutdown  stops the prefix's wine server at the end, whatever failed
# tal_add_wine_test(NAME TARGET) runs one program in that fixture, one at a time: they share
# the prefix's registry and service control manager.

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(TAL_WIN32_TESTS ${CMAKE_SOURCE_DIR}/tests/win32)

# Set-up of a station on the real Win32 API; the library's own tables name what it touches.
add_library(win32_station STATIC ${TAL_WIN32_TESTS}/win32_station.cpp ${TAL_WIN32_TESTS}/wine_debug_log.cpp)
target_include_directories(win32_station PUBLIC ${TAL_WIN32_TESTS} ${CMAKE_SOURCE_DIR}/tests/scenarios)
target_link_libraries(win32_station PUBLIC tal_core advapi32 ole32 shell32 uuid)
tal_warnings(win32_station)

find_program(TAL_WINE NAMES wine64 PATHS /usr/lib/wine NO_CACHE)
set(TAL_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(TAL_WINE_ENV
    WINE=${TAL_WINE}
    WINEPREFIX=${TAL_WINE_DIR}/prefix
    HOME=${TAL_WINE_DIR}/home
    TAL_WINE_LOGS=${TAL_WINE_DIR}/logs
    "WINEDLLOVERRIDES=mscoree,mshtml=\;winemenubuilder.exe=d"
    # Wine's event log keeps nothing; the scenarios read the records from these channels.
    WINEDEBUG=fixme-all,fixme+advapi,+eventlog)
set(TAL_WINE_SH sh ${TAL_WIN32_TESTS}/wine.sh)

if(TAL_WINE)
  add_test(NAME wine.prefix COMMAND ${TAL_WINE_SH} prefix)
  add_test(NAME wine.shutdown COMMAND ${TAL_WINE_SH} shutdown)
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${TAL_WINE_ENV}" TIMEOUT 120)
  set_tests_properties(wine.shutdown PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${TAL_WINE_ENV}" TIMEOUT 60)
else()
  # Said out loud rather than skipped: without Wine none of the Windows programs runs.
  add_test(NAME wine.missing COMMAND ${CMAKE_COMMAND} -E echo "wine64 not found (scripts/deps.sh installs it)")
  set_tests_properties(wine.missing PROPERTIES WILL_FAIL ON)
endif()

function(tal_add_wine_test name target)
  add_dependencies(${target} tal64 orvsec64)
  # Each test of the program within its own time (tests/support/test_time_out.h).
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_time_out.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools/talopts)
  if(NOT TAL_WINE)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${TAL_WINE_SH} run $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_prefix
                                          ENVIRONMENT "${TAL_WINE_ENV}" TIMEOUT 300)
endfunction()

# The parser of Wine's debug output, the station's set-up helpers and the library's comparison
# of folders on the real file system, under Wine like the rest.
add_executable(tal_win32_tests ${TAL_WIN32_TESTS}/wine_debug_log_test.cpp ${TAL_WIN32_TESTS}/win32_station_test.cpp
                               ${TAL_WIN32_TESTS}/folder_entries_wine_test.cpp)
target_include_directories(tal_win32_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tal_win32_tests PRIVATE win32_station gtest gtest_main)
tal_warnings(tal_win32_tests)
tal_add_wine_test(wine.win32_tests tal_win32_tests)

include(${CMAKE_SOURCE_DIR}/tests/tools/tools.cmake)

# Loading tal64.dll from another folder: the program in a folder of its own, a DLL named like
# the security library planted in the folder it runs in.
add_library(planted_orvsec64 SHARED ${TAL_WIN32_TESTS}/planted_orvsec.cpp)
set_target_properties(planted_orvsec64 PROPERTIES PREFIX "" OUTPUT_NAME orvsec64
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/load/planted)
add_executable(tal_load_tests ${TAL_WIN32_TESTS}/load_test.cpp)
target_include_directories(tal_load_tests PRIVATE ${TAL_DIR})
target_link_libraries(tal_load_tests PRIVATE gtest gtest_main)
set_target_properties(tal_load_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/load/app)
add_dependencies(tal_load_tests planted_orvsec64)
tal_warnings(tal_load_tests)
tal_add_wine_test(wine.loading tal_load_tests)

# The station-wide lock between this program and race_client.exe, another process.
add_executable(tal_lock_tests ${TAL_WIN32_TESTS}/lock_wine_test.cpp ${CMAKE_SOURCE_DIR}/tests/scenarios/station_win32.cpp)
target_include_directories(tal_lock_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/scenarios ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tal_lock_tests PRIVATE win32_station gtest gtest_main)
add_dependencies(tal_lock_tests race_client)
tal_warnings(tal_lock_tests)
tal_add_wine_test(wine.lock tal_lock_tests)
