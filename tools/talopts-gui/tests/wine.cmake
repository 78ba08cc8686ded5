# The dialog under Wine and Xvfb: a test program starts talopts-gui.exe on stations provisioned
# through the real registry and service control manager, finds its controls by their
# identifiers, reads their states, clicks and types, and reads the station back through the
# library; it takes screenshots of three stations with ImageMagick and checks that they show
# the dialog. It runs in a prefix and on a display of its own:
#   wine.dialog_display   Xvfb on a free display, and a fresh prefix in a virtual desktop there
#   wine.dialog           the test program
#   wine.dialog_shutdown  the prefix's wine server and Xvfb stopped, whatever failed

set(TAL_DIALOG_DIR ${CMAKE_BINARY_DIR}/dialog)
# Where the screenshots go, as the Unix side names it.
set(TAL_DIALOG_SCREENS ${TAL_DIALOG_DIR}/screens)

add_executable(talopts_gui_wine_tests ${CMAKE_CURRENT_LIST_DIR}/wine/dialog_test.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/scenarios/station_win32.cpp)
target_link_libraries(talopts_gui_wine_tests PRIVATE talopts_gui_logic talopts_win32 win32_station gtest gtest_main
                                                     user32 gdi32)
target_compile_definitions(talopts_gui_wine_tests PRIVATE UNICODE _UNICODE
                           TALGUI_SCREENS="${TAL_DIALOG_SCREENS}"
                           TALGUI_SCREENSHOT_SH="${CMAKE_CURRENT_LIST_DIR}/wine/screenshot.sh")
# The fixture the Wine tests of talopts and of the dialog share.
target_include_directories(talopts_gui_wine_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools/talopts/tests/wine
                                                          ${CMAKE_SOURCE_DIR}/tools/talopts/tests)
tal_warnings(talopts_gui_wine_tests)
add_dependencies(talopts_gui_wine_tests talopts_gui tal64 orvsec64 race_client)

if(TAL_WINE)
  set(TAL_DIALOG_ENV
      WINE=${TAL_WINE}
      WINEPREFIX=${TAL_DIALOG_DIR}/prefix
      HOME=${TAL_DIALOG_DIR}/home
      TAL_WINE_LOGS=${TAL_DIALOG_DIR}/logs
      TAL_DISPLAY_DIR=${TAL_DIALOG_DIR}/display
      TAL_WINE_DESKTOP=1024x768
      "WINEDLLOVERRIDES=mscoree,mshtml=\;winemenubuilder.exe=d"
      WINEDEBUG=-all)
  set(display_sh sh ${CMAKE_SOURCE_DIR}/tests/win32/display.sh)
  add_test(NAME wine.dialog_display COMMAND ${display_sh} start)
  add_test(NAME wine.dialog COMMAND ${display_sh} run $<TARGET_FILE:talopts_gui_wine_tests>)
  add_test(NAME wine.dialog_shutdown COMMAND ${display_sh} stop)
  set_tests_properties(wine.dialog_display PROPERTIES FIXTURES_SETUP dialog_display TIMEOUT 120)
  set_tests_properties(wine.dialog PROPERTIES FIXTURES_REQUIRED dialog_display TIMEOUT 300)
  set_tests_properties(wine.dialog_shutdown PROPERTIES FIXTURES_CLEANUP dialog_display TIMEOUT 60)
  set_tests_properties(wine.dialog_display wine.dialog wine.dialog_shutdown PROPERTIES
                       RESOURCE_LOCK dialog_prefix ENVIRONMENT "${TAL_DIALOG_ENV}")
endif()
