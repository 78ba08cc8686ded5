#!/usr/bin/env bash
# Runs the benchmarks and prints the figures with the machine they came from:
#   1. both exports natively on the simulated platform (Google Benchmark), with the platform
#      calls each makes beside the least its steps require;
#   2. TalGetStartOptions of the real tal64.dll under Wine, on a freshly provisioned station,
#      against the raw reads in one process and against a script of "reg query" commands.
# Never part of the test command. Builds in build-bench (native) and build-bench-win (Windows);
# BENCH_WINE=0 skips the second part.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
WINE=${WINE:-/usr/lib/wine/wine64}

echo "== machine"
echo "cores: $(nproc); CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== native, simulated platform"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j "$JOBS" --target tal_bench_sim >/dev/null
build-bench/bench/tal_bench_sim --benchmark_counters_tabular=true

[ "${BENCH_WINE:-1}" = 0 ] && exit 0
echo "== Wine, the real tal64.dll"
"$WINE" --version
cmake --no-warn-unused-cli -S . -B build-bench-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench-win -j "$JOBS" --target talbench provision >/dev/null

export WINEPREFIX=$PWD/build-bench-win/wine/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap '"$(dirname "$WINE")/wineserver" -k >/dev/null 2>&1 || true' EXIT
rm -rf "$WINEPREFIX"
# Services and mesh networking on, automatic logon, the open desktop with its menu: a station
# that reads cleanly, so that every read the reading makes succeeds.
TAL_WINDOWS_BUILD=build-bench-win WINE="$WINE" bash scripts/provision-station.sh "$WINEPREFIX" \
  --word 0x003 --domain-controller 0
output=$(mktemp)
status=0
"$WINE" build-bench-win/bin/talbench.exe --expect 0x003 --script-runs "${BENCH_SCRIPT_RUNS:-3}" \
  </dev/null >"$output" 2>&1 || status=$?
cat "$output"
rm -f "$output"
exit "$status"
