# What turns the Windows build into a release: version resources, the program's manifest,
# binaries stripped with their debug information kept in separate files, the MSVC-style import
# library, and the install rules (cmake --install; scripts/package.sh zips the result).
#
#   tal_version_resource(TARGET DESCRIPTION text [STAND_IN] [MANIFEST file.in])
#       a VERSIONINFO resource from the project version; STAND_IN marks a test stand-in
#       (VS_FF_SPECIALBUILD and a "SpecialBuild" string) that no release ships; MANIFEST embeds
#       the configured file as the program's application manifest.
#   tal_split_debug(TARGET)
#       stripped/NAME, a copy of the target's file without symbols or debug sections, and
#       stripped/NAME.debug with them; the copy names that file (and its CRC) in a
#       .gnu_debuglink section, which gdb follows to a file beside it.

set(TAL_COMPANY "Kalvor")
set(TAL_PRODUCT "tal64")
set(TAL_PRODUCT_COMMENTS "Part of the Orvane station software")
set(TAL_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

find_program(TAL_OBJCOPY NAMES ${TAL_MINGW_PREFIX}-objcopy x86_64-w64-mingw32-objcopy REQUIRED)
find_program(TAL_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

# The target's output name without and with its suffix: tal64 and tal64.dll, talopts and
# talopts.exe.
function(tal_output_name target name_var file_var)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(suffix .dll)
  else()
    set(suffix .exe)
  endif()
  set(${name_var} ${output_name} PARENT_SCOPE)
  set(${file_var} ${output_name}${suffix} PARENT_SCOPE)
endfunction()

function(tal_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STAND_IN" "DESCRIPTION;MANIFEST" "")
  tal_output_name(${target} output_name TAL_RC_FILE_NAME)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(TAL_RC_FILE_TYPE VFT_DLL)
  else()
    set(TAL_RC_FILE_TYPE VFT_APP)
  endif()
  set(TAL_RC_INTERNAL_NAME ${output_name})
  set(TAL_RC_DESCRIPTION "${arg_DESCRIPTION}")
  set_target_properties(${target} PROPERTIES TAL_DESCRIPTION "${arg_DESCRIPTION}")
  set(TAL_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(TAL_RC_VERSION_DOTS "${TAL_FILE_VERSION}")
  set(TAL_RC_PRODUCT "${TAL_PRODUCT}")
  set(TAL_RC_COMMENTS "${TAL_PRODUCT_COMMENTS}")
  set(TAL_RC_FILE_FLAGS 0)
  set(TAL_RC_SPECIAL_BUILD "")
  if(arg_STAND_IN)
    set(TAL_RC_FILE_FLAGS VS_FF_SPECIALBUILD)
    set(TAL_RC_PRODUCT "${TAL_PRODUCT} test stand-in")
    set(TAL_RC_COMMENTS "Test stand-in, not for release: a station has its own ${TAL_RC_FILE_NAME}")
    set(TAL_RC_SPECIAL_BUILD "      VALUE \"SpecialBuild\",     \"Test stand-in for the tests of ${TAL_PRODUCT}\"")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(TAL_RC_EXTRA "")
  if(arg_MANIFEST)
    configure_file(${arg_MANIFEST} ${dir}/${output_name}.manifest @ONLY)
    # 1 is the manifest a process is created with, 24 the manifest resource type.
    set(TAL_RC_EXTRA "\n1 24 \"${dir}/${output_name}.manifest\"\n")
    set_property(SOURCE ${dir}/${target}_version.rc APPEND PROPERTY OBJECT_DEPENDS ${dir}/${output_name}.manifest)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/resources/version.rc.in ${dir}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}_version.rc)
  # The image version in the PE header (major.minor) says the same. The VERSION property would
  # give a program a versioned file name and a link to it, and CMake's own image version
  # option (0.0) comes after the link options: among the libraries, this one comes last.
  target_link_libraries(${target} PRIVATE
    -Wl,--major-image-version,${PROJECT_VERSION_MAJOR},--minor-image-version,${PROJECT_VERSION_MINOR})
  # No link time in the PE header: the same sources give the same bytes. (Windows reads the
  # field only to check bound imports, which nothing here uses.)
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
endfunction()

# The files a release installs, stripped, and their debug files: kept apart from bin/, where the
# test programs run the full builds.
set(TAL_STRIPPED_DIR ${CMAKE_BINARY_DIR}/stripped)

function(tal_split_debug target)
  tal_output_name(${target} output_name name)
  set(stripped ${TAL_STRIPPED_DIR}/${name})
  add_custom_command(
    OUTPUT ${stripped} ${stripped}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAL_STRIPPED_DIR}
    # objcopy writes the current time into the PE header unless SOURCE_DATE_EPOCH names one:
    # 0, as the linker leaves it (--no-insert-timestamp).
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${TAL_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${stripped}.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${TAL_OBJCOPY} --strip-all --add-gnu-debuglink=${stripped}.debug $<TARGET_FILE:${target}> ${stripped}
    DEPENDS ${target}
    COMMENT "Stripped ${name}, its debug information in ${name}.debug"
    VERBATIM)
  add_custom_target(${target}_stripped ALL DEPENDS ${stripped} ${stripped}.debug)
endfunction()

# ---- What the release carries beside the binaries ------------------------------------------
#   lines.json              every line the library can write, from its catalogue of lines
#   installer/release.wxi   the installer's facts: product, maker, version, upgrade and
#                           product codes, the Start menu entry (tal_release_facts)
#   installer/event_source.wxi  the event source as talopts register-events writes it
# scripts/package.sh builds the installer (release/tal64.wxs) from these and the signed files.

# The installer's upgrade code: the same for every release, so that each one replaces the one
# installed before it. The product code is made from it and the version, so that every
# version is a product of its own (a major upgrade) and a build of one version always the same.
set(TAL_UPGRADE_CODE "BBED524C-F3FB-46EB-9D56-0BBE3572451C")

find_program(TAL_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
# Debian's Python, which renders the user's README at install time.
find_program(TAL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# tal_host_tool(NAME OUTPUT file COMMAND_ARGS args... SOURCES files... INCLUDES dirs...
#               [DEPENDS files...] [DROP_UNUSED])
#   compiles a tool of the build machine with its own compiler, and runs it to make OUTPUT with
#   ARGS after the output's path. DROP_UNUSED links with the unused functions left out: the
#   library's table units also hold the code that reads and writes the station, which a tool
#   that reads only the tables never calls, so that its platform calls need no platform here.
function(tal_host_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DROP_UNUSED" "OUTPUT" "ARGS;SOURCES;INCLUDES;DEPENDS")
  set(tool ${CMAKE_BINARY_DIR}/host-tools/${name})
  list(TRANSFORM arg_INCLUDES PREPEND -I)
  set(drop "")
  if(arg_DROP_UNUSED)
    set(drop -ffunction-sections -fdata-sections -Wl,--gc-sections)
  endif()
  add_custom_command(
    OUTPUT ${tool}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
    COMMAND ${TAL_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Wpedantic ${drop} -I${CMAKE_BINARY_DIR}/include
            ${arg_INCLUDES} ${arg_SOURCES} -o ${tool}
    DEPENDS ${arg_SOURCES} ${arg_DEPENDS}
    COMMENT "${name} for the build machine"
    VERBATIM)
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${tool} ${arg_ARGS} ${arg_OUTPUT}
    DEPENDS ${tool}
    COMMENT "${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${arg_OUTPUT})
endfunction()

set(TAL_RELEASE_SOURCES ${CMAKE_SOURCE_DIR}/release)
set(TAL_LINES_JSON ${CMAKE_BINARY_DIR}/lines.json)
set(TAL_INSTALLER_DIR ${CMAKE_BINARY_DIR}/installer)
file(GLOB tal_library_headers ${TAL_DIR}/*.h ${CMAKE_SOURCE_DIR}/platform/sim/include/*.h)
tal_host_tool(tal_lines_json OUTPUT ${TAL_LINES_JSON} ARGS ${PROJECT_VERSION} DROP_UNUSED
              SOURCES ${TAL_RELEASE_SOURCES}/lines_json.cpp ${TAL_DIR}/line_catalogue.cpp
                      ${TAL_DIR}/service_groups.cpp ${TAL_DIR}/shell_policies.cpp
              INCLUDES ${TAL_DIR} ${CMAKE_SOURCE_DIR}/platform/sim/include
              DEPENDS ${tal_library_headers} ${CMAKE_BINARY_DIR}/include/tal64_version.h)
tal_host_tool(tal_event_source_wxi OUTPUT ${TAL_INSTALLER_DIR}/event_source.wxi
              SOURCES ${TAL_RELEASE_SOURCES}/event_source_wxi.cpp
              INCLUDES ${CMAKE_SOURCE_DIR}/tools/talopts ${TAL_DIR}
              DEPENDS ${CMAKE_SOURCE_DIR}/tools/talopts/event_registration.h ${TAL_DIR}/change_record.h)

# tal_release_facts(DIALOG target TITLE_HEADER file)
#   installer/release.wxi for the installer and installer/release.env for scripts/package.sh:
#   what the release says of itself, as the version resources say it, and the Start menu entry
#   of the dialog: its title (TALGUI_TITLE of TITLE_HEADER) and its description.
function(tal_release_facts)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DIALOG;TITLE_HEADER" "")
  file(STRINGS ${arg_TITLE_HEADER} title REGEX "^#define TALGUI_TITLE \"[^\"]+\"$")
  if(NOT title MATCHES "\"([^\"]+)\"")
    message(FATAL_ERROR "${arg_TITLE_HEADER} defines no TALGUI_TITLE \"...\"")
  endif()
  set(TAL_SHORTCUT_NAME "${CMAKE_MATCH_1}")
  get_target_property(TAL_SHORTCUT_DESCRIPTION ${arg_DIALOG} TAL_DESCRIPTION)
  tal_output_name(${arg_DIALOG} dialog_name TAL_DIALOG_FILE)
  string(UUID TAL_PRODUCT_CODE NAMESPACE ${TAL_UPGRADE_CODE} NAME "${TAL_PRODUCT} ${PROJECT_VERSION}" TYPE SHA1 UPPER)
  configure_file(${TAL_RELEASE_SOURCES}/release.wxi.in ${TAL_INSTALLER_DIR}/release.wxi @ONLY)
  file(WRITE ${TAL_INSTALLER_DIR}/release.env
       "VERSION=${PROJECT_VERSION}\nFILE_VERSION=${TAL_FILE_VERSION}\nPRODUCT=${TAL_PRODUCT}\n"
       "MANUFACTURER=${TAL_COMPANY}\nUPGRADE_CODE=${TAL_UPGRADE_CODE}\nPRODUCT_CODE=${TAL_PRODUCT_CODE}\n")
endfunction()
