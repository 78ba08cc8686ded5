# Message tables for Windows targets: tal_add_messages(target file.mc) compiles the message
# file with windmc and its resource script with windres, and links the resource into the
# target, so that the event log can show the target's records as their own text.

find_program(TAL_WINDMC NAMES x86_64-w64-mingw32-windmc REQUIRED)
if(CMAKE_RC_COMPILER)
  set(TAL_WINDRES ${CMAKE_RC_COMPILER})
else()
  find_program(TAL_WINDRES NAMES x86_64-w64-mingw32-windres REQUIRED)
endif()

function(tal_add_messages target mc_file)
  get_filename_component(name ${mc_file} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(resource ${dir}/${name}.res.o)
  file(MAKE_DIRECTORY ${dir})
  # windmc writes the .rc, the header and one .bin per language; the .rc names the .bin by
  # its bare file name, so windres runs beside them.
  add_custom_command(
    OUTPUT ${resource}
    COMMAND ${TAL_WINDMC} -h ${dir} -r ${dir} ${mc_file}
    COMMAND ${TAL_WINDRES} -I ${dir} -i ${dir}/${name}.rc -O coff -o ${resource}
    DEPENDS ${mc_file}
    WORKING_DIRECTORY ${dir}
    COMMENT "Message table ${name}"
    VERBATIM)
  set_source_files_properties(${resource} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${resource})
endfunction()
