# Sourced by the probes under Wine (the race, the kills, the menu probes): the Windows build's
# programs they run and the Wine that runs them, each checked to be there, and Wine kept quiet.
#
#   BUILD    the Windows build (TAL_WINDOWS_BUILD, build/windows by default)
#   WINE     the Wine loader (WINE, /usr/lib/wine/wine64 by default), SERVER its wineserver
#   talopts  talopts.exe of that build, client its race_client.exe
#
# The caller is at the top of the tree.

BUILD=${TAL_WINDOWS_BUILD:-build/windows}
WINE=${WINE:-/usr/lib/wine/wine64}
SERVER="$(dirname "$WINE")/wineserver"
talopts="$BUILD/bin/talopts.exe"
client="$BUILD/bin/race_client.exe"
for program in "$talopts" "$client"; do
  [ -f "$program" ] || { echo "$program is missing: run scripts/build.sh first." >&2; exit 1; }
done
# No debug channels, no Mono or Gecko installer, no menu entries in the desktop of the machine.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
