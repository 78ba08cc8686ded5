#!/usr/bin/env bash
# The Wine suite: the Windows build (build/windows, made by scripts/build.sh) run by its own
# CTest under /usr/lib/wine/wine64. CTest makes a fresh Wine prefix inside the build tree,
# runs the Windows test programs in it one after another beside the real tal64.dll and
# orvsec64.dll, and stops the prefix's wine server at the end; then the race, the kills, the
# menu probes and the dialog of the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${TAL_WINDOWS_BUILD:-build/windows}
if [ ! -f "$BUILD/CTestTestfile.cmake" ]; then
  echo "No Windows build in $BUILD: run scripts/build.sh first." >&2
  exit 1
fi
# Set up afresh: tests run in parallel where they do not share the prefix.
ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure </dev/null

# Two changes at once and a reader, in processes of their own, on a prefix of its own: whole
# words through race_client.exe, then a relative change against a whole word through talopts.exe.
bash scripts/race-wine.sh "${RACE_ROUNDS:-25}" "${RACE_RELATIVE_ROUNDS:-20}"
# Changes killed at random moments, each read and then set again, on a prefix of its own.
bash scripts/kill-wine.sh "${KILL_ROUNDS:-50}"
# The Power User Menu hidden and given back in turn on the demo station, through talopts.exe and
# from a thread in the multithreaded apartment, on a prefix of its own.
bash scripts/menu-cycles-wine.sh "${MENU_CYCLES:-100}" "${MENU_MTA_CYCLES:-100}"
# Give-backs of the menu killed after their policy writes, the menu folder refilled, each read
# and then set again, until 40 kills have landed there, on a prefix of its own.
bash scripts/menu-kill-wine.sh "${MENU_KILLS:-40}"
# The README's command for the dialog on a demo station, on an X display of its own.
bash scripts/test-demo-dialog.sh
