# The release tree checked as its users get it: CTest installs the build into
# build/windows/release-test (release.install), then
#   release.layout      the files of the tree and of the symbols tree, the stripped binaries and
#                       their debug links, the MSVC-style tal64.lib (check_release.py layout)
#   release.version     the version resources against the project version, the image version,
#                       the message table and talopts.exe's manifest (check_release.py version)
#   release.dll_tables  the installed tal64.dll's exports and imports (tests/win32/dll_tables.cmake)
#   release.callers     caller.c built from the tree alone with each import library
#   wine.release_caller_gnu, wine.release_caller_msvc, wine.release_caller_load,
#   wine.release_caller_lld_link
#                       each caller run under Wine on a provisioned station (0x003, which the
#                       MSVC-mode caller has built in); the loading one from a folder of its
#                       own, loading tal64.dll by its full path

find_program(TAL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(TAL_CLANG NAMES clang REQUIRED)
find_program(TAL_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(TAL_RELEASE_TESTS ${CMAKE_SOURCE_DIR}/tests/release)
set(TAL_RELEASE_TEST_DIR ${CMAKE_BINARY_DIR}/release-test)
set(release_tree ${TAL_RELEASE_TEST_DIR}/tal64-${PROJECT_VERSION})
set(symbols_tree ${TAL_RELEASE_TEST_DIR}/tal64-${PROJECT_VERSION}-symbols)
set(station_folder ${TAL_RELEASE_TEST_DIR}/station)
set(program_folder ${TAL_RELEASE_TEST_DIR}/program)

add_test(NAME release.install
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${release_tree} -DSYMBOLS=${symbols_tree}
                 -P ${TAL_RELEASE_TESTS}/install_tree.cmake)
set_tests_properties(release.install PROPERTIES FIXTURES_SETUP release_tree)

add_test(NAME release.layout
         COMMAND ${TAL_PYTHON} ${TAL_RELEASE_TESTS}/check_release.py layout ${release_tree} ${symbols_tree}
                 ${TAL_DIR}/start_options.h ${CMAKE_SOURCE_DIR})
add_test(NAME release.version
         COMMAND ${TAL_PYTHON} ${TAL_RELEASE_TESTS}/check_release.py version ${PROJECT_VERSION} ${release_tree}
                 $<TARGET_FILE:orvsec64>)
add_test(NAME release.dll_tables
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TAL_OBJDUMP} -DTAL64=${release_tree}/bin/tal64.dll
                 -DALLOWED=${CMAKE_SOURCE_DIR}/tests/win32/dll_imports.txt
                 -P ${CMAKE_SOURCE_DIR}/tests/win32/dll_tables.cmake)
set_tests_properties(release.layout release.version release.dll_tables PROPERTIES FIXTURES_REQUIRED release_tree)

add_test(NAME release.callers
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${release_tree} -DOUT=${station_folder} -DAPP=${program_folder}
                 -DSOURCE=${TAL_RELEASE_TESTS}/caller.c -DMSVC_SOURCE=${TAL_RELEASE_TESTS}/caller_msvc_abi.c
                 -DEXPECTED=0x003 -DSTAND_IN=$<TARGET_FILE:orvsec64>
                 -DGCC=${CMAKE_C_COMPILER} -DGXX=${CMAKE_CXX_COMPILER} -DCLANG=${TAL_CLANG}
                 -DLLD_LINK=${TAL_LLD_LINK}
                 -P ${TAL_RELEASE_TESTS}/build_callers.cmake)
set_tests_properties(release.callers PROPERTIES FIXTURES_REQUIRED release_tree FIXTURES_SETUP release_callers)

if(TAL_WINE)
  # A station that reads 0x003: services and mesh networking on, automatic logon, the open
  # desktop; setting it again changes nothing, so every backend answers TAL_STATUS_OK.
  add_test(NAME wine.release_caller_gnu
           COMMAND sh ${TAL_RELEASE_TESTS}/run_caller.sh $<TARGET_FILE:provision>
                   ${station_folder}/caller_gnu.exe 0x003)
  add_test(NAME wine.release_caller_msvc
           COMMAND sh ${TAL_RELEASE_TESTS}/run_caller.sh $<TARGET_FILE:provision>
                   ${station_folder}/caller_msvc.exe 0x003)
  add_test(NAME wine.release_caller_load
           COMMAND sh ${TAL_RELEASE_TESTS}/run_caller.sh $<TARGET_FILE:provision>
                   ${program_folder}/caller_load.exe 0x003 ${station_folder}/tal64.dll)
  add_test(NAME wine.release_caller_lld_link
           COMMAND sh ${TAL_RELEASE_TESTS}/run_caller.sh $<TARGET_FILE:provision>
                   ${station_folder}/caller_lld_link.exe 0x003)
  foreach(caller gnu msvc load lld_link)
    set_tests_properties(wine.release_caller_${caller} PROPERTIES
                         FIXTURES_REQUIRED "wine;release_callers" RESOURCE_LOCK wine_prefix
                         ENVIRONMENT "${TAL_WINE_ENV}" TIMEOUT 300)
  endforeach()
endif()
