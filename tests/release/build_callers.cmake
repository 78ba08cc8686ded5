# Builds tests/release/caller.c from the installed release tree alone, once with each import
# library, into a station folder that holds the release's tal64.dll and the stand-in
# orvsec64.dll (the one a station would have beside it):
#   caller_gnu.exe   MinGW-w64 gcc, lib/libtal64.dll.a
#   caller_msvc.exe  clang in MinGW mode with lld, lib/tal64.lib (the MSVC-style library)
# and compiles the caller once more as C++, so that the header is checked in both languages.
#   cmake -DPREFIX=<release tree> -DOUT=<station folder> -DSOURCE=caller.c -DSTAND_IN=<orvsec64.dll>
#         -DGCC=<mingw gcc> -DGXX=<mingw g++> -DCLANG=<clang> -P build_callers.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(COPY ${PREFIX}/bin/tal64.dll ${STAND_IN} DESTINATION ${OUT})

# clang finds the MinGW-w64 headers and CRT by itself, but not libgcc in Debian's per-thread-model
# folder: that comes from the gcc's own answer.
execute_process(COMMAND ${GCC} -print-libgcc-file-name OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(libgcc_dir "${libgcc}" DIRECTORY)

set(warnings -Wall -Wextra -Wpedantic -Werror)
set(include -I${PREFIX}/include)
set(caller_gnu.exe ${GCC} -std=c11 ${warnings} ${include} ${SOURCE} ${PREFIX}/lib/libtal64.dll.a)
set(caller_msvc.exe ${CLANG} --target=x86_64-w64-mingw32 -fuse-ld=lld -L${libgcc_dir} -std=c11 ${warnings}
    ${include} ${SOURCE} ${PREFIX}/lib/tal64.lib)
set(caller_cxx.exe ${GXX} -x c++ -std=c++17 ${warnings} ${include} ${SOURCE} -x none ${PREFIX}/lib/libtal64.dll.a)
foreach(exe caller_gnu.exe caller_msvc.exe caller_cxx.exe)
  execute_process(COMMAND ${${exe}} -o ${OUT}/${exe} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${${exe}}")
    message(FATAL_ERROR "${exe}: ${line} failed:\n${errors}")
  endif()
  message(STATUS "built ${OUT}/${exe}")
endforeach()
