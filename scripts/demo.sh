#!/usr/bin/env bash
# The main job: installs what is missing, builds, provisions a demo station in a Wine prefix of
# the project's own (build/demo/prefix) and shows talopts reading its start options, setting
# them, and reading them again.
#
#   bash scripts/demo.sh            talopts get, a talopts set, and talopts get again
#   bash scripts/demo.sh --dialog   the station dialog on the X display in DISPLAY, and once it is
#                                   closed, talopts get of what it left
set -euo pipefail
cd "$(dirname "$0")/.."

dialog=0
case "${1:-}" in
"") ;;
--dialog) dialog=1 ;;
*)
  sed -n '6,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
  ;;
esac
if [ "$dialog" -eq 1 ] && [ -z "${DISPLAY:-}" ]; then
  echo "demo.sh --dialog: no X display: set DISPLAY to yours (or run it under Xvfb)" >&2
  exit 2
fi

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

if [ "$dialog" -eq 1 ]; then
  echo
  echo "== The station dialog on display $DISPLAY: close it to end the demo"
  status=0
  "$WINE" build/windows/bin/talopts-gui.exe </dev/null >/dev/null 2>&1 || status=$?
  echo "(the dialog ended with exit status $status)"
  talopts get
else
  talopts get
  talopts set services,mesh,restricted-desktop --exactly
  talopts get
fi
"$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
