#!/usr/bin/env bash
# The main job: installs what is missing, builds, provisions a demo station in a Wine prefix of
# the project's own (build/demo/prefix) and shows talopts reading its start options, setting
# them, and reading them again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh

PREFIX=$PWD/build/demo/prefix
WINE=/usr/lib/wine/wine64
export WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

echo
echo "== A demo station in $PREFIX"
bash scripts/provision-station.sh "$PREFIX"

# Runs talopts.exe from the Windows build as a person would type it, and says how it ended.
# Wine's own processes outlive the program for a moment: its output goes through a file so
# that they do not hold on to this script's output.
talopts() {
  local output status=0
  output=$(mktemp)
  echo
  echo "\$ talopts $*"
  "$WINE" build/windows/bin/talopts.exe "$@" </dev/null >"$output" 2>&1 || status=$?
  tr -d '\r' <"$output"
  rm -f "$output"
  echo "(exit status $status)"
}

talopts get
talopts set services,mesh,restricted-desktop --exactly
talopts get
"$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
