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
  set(TAL_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(TAL_RC_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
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
