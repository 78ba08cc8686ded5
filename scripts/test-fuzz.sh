#!/usr/bin/env bash
# A short run of every libFuzzer target (FUZZ_SECONDS each, 60 by default), as many at a time
# as there are cores. Each run first replays the target's saved inputs under fuzz/regressions/
# and its seeds under fuzz/corpus/. A crash fails the run and leaves its input under
# build-fuzz/artifacts/; scripts/fuzz-long.sh runs the same targets for longer.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAL_FUZZ=ON -DTAL_BENCH=OFF -DBUILD_TESTING=OFF \
  -DTAL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$build/artifacts" "$build/logs"
targets=()
for binary in "$build"/fuzz/fuzz_*; do
  [ -x "$binary" ] && targets+=("$(basename "$binary")")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built" >&2; exit 1; }

run_target() {
  local target=$1 seconds=$2 build=$3
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$target" ] && cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  local inputs=("$corpus")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${inputs[@]}" \
      >"$build/logs/$target.log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$target.log")
    echo "$target: ${runs:-?} inputs in ${seconds}s, no failure"
  else
    echo "$target: FAILED (log $build/logs/$target.log)"
    tail -40 "$build/logs/$target.log"
    return 1
  fi
}
export -f run_target

printf '%s\n' "${targets[@]}" |
  xargs -P "$(nproc)" -I{} bash -c 'run_target "$1" "$2" "$3"' _ {} "$seconds" "$build"
