# What `cmake --install` puts into a prefix, the release's tree:
#   bin/      tal64.dll, talopts.exe and talopts-gui.exe, stripped (their debug files: the symbols
#             component)
#   include/  start_options.h, the library's public header, and tal64_version.h, which it includes
#   lib/      libtal64.dll.a (GNU import library) and tal64.lib (MSVC-style, from tal64.def)
#   sample/   set_option.c, a caller of the library to build and run
#   startup-scripts/  the detection and remediation .cmd pair
#   README.md the user's README (release/README.md with the tree's files, sizes and hashes),
#   talopts.md (the manual of talopts.exe), talopts.schema.json (its JSON Schema, which the
#   manual points to) and lines.json (every line the library can write)
#   docs/images/  the screenshots of the dialog that the READMEs show
# The stand-in orvsec64.dll is left out: a station has its own, and tal64.dll loads that one.
# The debug files are installed only when asked for by name
# (cmake --install BUILD --component symbols); scripts/package.sh zips them apart.

install(PROGRAMS ${TAL_STRIPPED_DIR}/tal64.dll ${TAL_STRIPPED_DIR}/talopts.exe ${TAL_STRIPPED_DIR}/talopts-gui.exe
        DESTINATION bin COMPONENT runtime)
install(FILES ${TAL_DIR}/start_options.h ${CMAKE_BINARY_DIR}/include/tal64_version.h
        DESTINATION include COMPONENT development)
install(FILES $<TARGET_LINKER_FILE:tal64> ${CMAKE_BINARY_DIR}/tal64.lib
        DESTINATION lib COMPONENT development)
install(FILES ${TAL_RELEASE_SOURCES}/sample/set_option.c DESTINATION sample COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/integrations/startup-scripts/detect-start-options.cmd
              ${CMAKE_SOURCE_DIR}/integrations/startup-scripts/remediate-start-options.cmd
        DESTINATION startup-scripts COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/tools/talopts/README.md DESTINATION . RENAME talopts.md COMPONENT runtime)
install(FILES ${CMAKE_BINARY_DIR}/talopts.schema.json ${TAL_LINES_JSON} DESTINATION . COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/docs/images/dialog-open-desktop.png ${CMAKE_SOURCE_DIR}/docs/images/dialog-services-partly-on.png
              ${CMAKE_SOURCE_DIR}/docs/images/dialog-secured.png
        DESTINATION docs/images COMPONENT runtime)
# The README last: it lists every other file of the tree as installed.
install(CODE "execute_process(COMMAND ${TAL_PYTHON} ${TAL_RELEASE_SOURCES}/render_readme.py
                                      ${TAL_RELEASE_SOURCES}/README.md \"\${CMAKE_INSTALL_PREFIX}\" ${PROJECT_VERSION}
                              COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT runtime)
install(FILES ${TAL_STRIPPED_DIR}/tal64.dll.debug ${TAL_STRIPPED_DIR}/talopts.exe.debug
              ${TAL_STRIPPED_DIR}/talopts-gui.exe.debug
        DESTINATION bin COMPONENT symbols EXCLUDE_FROM_ALL)
