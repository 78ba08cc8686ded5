# Builds tests/release/caller.c from the installed release tree alone, once with each import
# library, into a station folder that holds the release's tal64.dll and the stand-in
# orvsec64.dll (the one a station would have beside it):
#   caller_gnu.exe   MinGW-w64 gcc, lib/libtal64.dll.a
#   caller_msvc.exe  clang in MinGW mode with lld, lib/tal64.lib (the MSVC-style library)
#   caller_cxx.exe   the same source as C++ (g++, lib/libtal64.dll.a): the header in both languages
#   caller_lld_link.exe  caller_msvc_abi.c, clang in MSVC mode and lld-link, lib/tal64.lib
# and once with no import library, into a folder of its own without any DLL:
#   caller_load.exe  -DCALLER_LOADS: loads the station folder's tal64.dll by its full path
#   cmake -DPREFIX=<release tree> -DOUT=<station folder> -DAPP=<program folder> -DSOURCE=caller.c
#         -DMSVC_SOURCE=caller_msvc_abi.c -DEXPECTED=<word> -DSTAND_IN=<orvsec64.dll>
#         -DGCC=<mingw gcc> -DGXX=<mingw g++> -DCLANG=<clang> -DLLD_LINK=<lld-link>
#         -P build_callers.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${OUT} ${APP})
file(MAKE_DIRECTORY ${OUT} ${APP})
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
set(caller_load.exe ${GCC} -std=c11 ${warnings} ${include} -DCALLER_LOADS ${SOURCE})
# MSVC mode: the object first, then lld-link with no default libraries and the caller's own entry.
execute_process(COMMAND ${CLANG} --target=x86_64-pc-windows-msvc -ffreestanding -DEXPECTED=${EXPECTED} ${warnings}
                        ${include} -c ${MSVC_SOURCE} -o ${OUT}/caller_msvc_abi.obj
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "caller_msvc_abi.obj: clang in MSVC mode failed:\n${errors}")
endif()
set(caller_lld_link.exe ${LLD_LINK} /nodefaultlib /entry:CallerEntry /subsystem:console
    ${OUT}/caller_msvc_abi.obj ${PREFIX}/lib/tal64.lib)
set(caller_lld_link.exe_output /out:)
set(caller_gnu.exe_folder ${OUT})
set(caller_msvc.exe_folder ${OUT})
set(caller_cxx.exe_folder ${OUT})
set(caller_load.exe_folder ${APP})
set(caller_lld_link.exe_folder ${OUT})
foreach(exe caller_gnu.exe caller_msvc.exe caller_cxx.exe caller_load.exe caller_lld_link.exe)
  set(folder ${${exe}_folder})
  if(DEFINED ${exe}_output)
    set(output ${${exe}_output}${folder}/${exe})
  else()
    set(output -o ${folder}/${exe})
  endif()
  execute_process(COMMAND ${${exe}} ${output} RESULT_VARIABLE status OUTPUT_VARIABLE errors ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${${exe}}")
    message(FATAL_ERROR "${exe}: ${line} failed:\n${errors}")
  endif()
  message(STATUS "built ${folder}/${exe}")
endforeach()
