# Settings shared by every target of the project.

function(tal_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(TAL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

option(TAL_WERROR "Treat warnings as errors" OFF)

# tal_catalogue: the catalogue of the library's lines over the library's own tables (tal_core),
# for talopts, the dialog, the tests and the fuzz targets.
function(tal_add_catalogue)
  add_library(tal_catalogue STATIC ${TAL_DIR}/line_catalogue.cpp)
  target_link_libraries(tal_catalogue PUBLIC tal_core)
  tal_warnings(tal_catalogue)
endfunction()
