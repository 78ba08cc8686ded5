# Settings shared by every target of the project.

function(tal_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(TAL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

option(TAL_WERROR "Treat warnings as errors" OFF)
