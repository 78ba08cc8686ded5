#!/usr/bin/env bash
# Provisions a demo station in a Wine prefix, so that tal64.dll (and talopts.exe) can be tried
# on it: the services of both groups, the Winlogon value, the policies, the Power User Menu
# folder and the two security values, set so that the station reads as the word asked; and,
# when asked, a second user's profile (its folder, ProfileList entry, hive and menu).
#
#   scripts/provision-station.sh PREFIX [--word W] [--secure N] [--domain-controller N] [--user NAME]
#                                       [--profile SID [--profile-name NAME] [--load-profile 1]]
#
# The prefix is made when it does not exist yet. The program that does the work,
# provision.exe, comes from the Windows build (build/windows, or TAL_WINDOWS_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ "${1#-}" != "$1" ]; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
prefix=$(realpath -m "$1")
shift

BUILD=${TAL_WINDOWS_BUILD:-build/windows}
tool="$BUILD/bin/provision.exe"
if [ ! -f "$tool" ]; then
  echo "$tool is missing: run scripts/build.sh first." >&2
  exit 1
fi
WINE=${WINE:-/usr/lib/wine/wine64}
if [ ! -x "$WINE" ]; then
  echo "$WINE is missing: scripts/deps.sh installs wine64." >&2
  exit 1
fi

export WINEPREFIX="$prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i </dev/null >/dev/null 2>&1
  # Let the set-up's processes finish before the station is written into the prefix.
  "$(dirname "$WINE")/wineserver" -w
fi
# The wine server and the prefix's own processes outlive the tool by a few seconds; with the
# tool's output in a file they do not hold on to the caller's output.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"$WINE" "$tool" "$@" </dev/null >"$output" 2>&1 || status=$?
cat "$output"
exit "$status"
