#!/usr/bin/env bash
# The whole native suite once more, built with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (part of AddressSanitizer on Linux). Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
flags="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE= -DTAL_WERROR=ON -DTAL_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
