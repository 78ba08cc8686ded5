#!/usr/bin/env bash
# Configures and builds both configurations: native (against the simulated platform, with
# tests) in build/native and Windows (MinGW-w64) in build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TAL_NATIVE_CMAKE_ARGS:-} >/dev/null
cmake --build build/native -j "$JOBS"

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j "$JOBS"
