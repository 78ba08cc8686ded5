#!/usr/bin/env bash
# The Ansible collection against the per-value way (sc config and reg add, one task each), side
# by side in one run on the same Wine stations: time and remote commands per station, first run
# and second run (bench/many_stations.py says exactly what each does). Never part of the test
# command. Uses the Windows build (build/windows, or TAL_WINDOWS_BUILD), building what it needs.
#
#   bench/many-stations.sh [--stations N] [--rounds R] [--forks F]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${TAL_WINDOWS_BUILD:-build/windows}")
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  echo "No Windows build in $BUILD: run scripts/build.sh first." >&2
  exit 1
fi
cmake --build "$BUILD" -j "$(nproc)" --target talopts provision per_value_plan sc_config >/dev/null
export TAL_WINDOWS_BUILD=$BUILD
export STATIONS_WORK=$(realpath -m "${STATIONS_WORK:-build/bench-many-stations}")
STATIONS=$PWD/integrations/ansible/tests/stations.py
trap '/usr/bin/python3 "$STATIONS" stop "$STATIONS_WORK" </dev/null || true' EXIT
/usr/bin/python3 bench/many_stations.py "$@" </dev/null
