# Cross build for 64-bit Windows with MinGW-w64 (posix thread model: GoogleTest needs
# std::mutex). Everything is linked statically so no MinGW runtime DLL travels with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAL_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
