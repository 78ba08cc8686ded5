#!/usr/bin/env bash
# The restricted desktop and the open one in turn, under Wine, on the demo station (services
# off, manual logon, the open desktop with its Power User Menu) in a prefix of its own
# (build/menu-cycles):
#   - through talopts.exe, CYCLES times: `talopts set services,mesh,restricted-desktop --exactly`
#     then `talopts set services,mesh --exactly`. Each set must exit 0 with OK and read back
#     OK, the `talopts get` after it must read the word asked with OK, and the user's entries
#     must be all in the backup "WinX.TalBak" after a hide (the menu folder "WinX" empty) and all
#     in "WinX" after a give-back (the backup empty);
#   - from one caller thread in the multithreaded apartment, calling the real tal64.dll
#     (`race_client cycles`), MTA_CYCLES times the same two words, each change OK and each
#     reading after it the word set with OK; then the user's entries all in "WinX".
# At the end of each, the user's record of where their menu is says the menu folder, and no
# folder was ever set aside.
#
#   scripts/menu-cycles-wine.sh [CYCLES [MTA_CYCLES]]      (default 100 of each)
set -euo pipefail
cd "$(dirname "$0")/.."
CYCLES=${1:-100}
MTA_CYCLES=${2:-$CYCLES}
source scripts/menu-station.sh

MenuStation "$PWD/build/menu-cycles/prefix"
"$SERVER" -w  # the set-up's server ends first, so that every change meets the same one
"$SERVER" -p
trap '"$SERVER" -k 2>/dev/null || true' EXIT

users=$(Entries "$menu")
count=$(grep -c . <<<"$users" || true)
[ "$count" -gt 0 ] || { echo "the demo station has no menu entries in $menu" >&2; exit 1; }
failures=0
Fail() {
  failures=$((failures + 1))
  echo "$*"
}
# After every change: the folders hold the user's entries where the desktop asked for keeps
# them, and nothing was set aside.
CheckFolders() {
  local when=$1 restricted=$2 home away
  if [ "$restricted" = 1 ]; then home=$backup away=$menu; else home=$menu away=$backup; fi
  [ "$(Entries "$home")" = "$users" ] || Fail "$when: $(basename "$home") holds $(Entries "$home" | grep -c . || true) entries, not the user's $count"
  [ -z "$(Entries "$away")" ] || Fail "$when: $(basename "$away") holds $(Entries "$away" | grep -c . || true) entries"
  [ -z "$(SetAside)" ] || Fail "$when: set aside: $(SetAside | paste -sd ' ')"
}
CheckRecord() {
  local record
  record=$(Client station | awk '$1 == "record" { print $2 }')
  [ "$record" = 0 ] || Fail "$1: the user's record of their menu is ${record:-unreadable}, not 0 (the menu folder)"
}

declare -A words=()
SECONDS=0
for cycle in $(seq 1 "$CYCLES"); do
  for restricted in 1 0; do
    if [ "$restricted" = 1 ]; then names=services,mesh,restricted-desktop; else names=services,mesh; fi
    reply=$(Talopts set "$names" --exactly)
    read -r status asked result readBack readResult <<<"${reply%%|*}"
    words[$restricted]=$asked
    [ "$status $result $readBack $readResult" = "0 OK $asked OK" ] || Fail "cycle $cycle: set $names gave $reply"
    reading=$(Talopts get)
    [ "${reading%%|*}" = "0 $asked OK" ] || Fail "cycle $cycle: the reading after set $names was $reading"
    CheckFolders "cycle $cycle, after set $names" "$restricted"
  done
done
CheckRecord "after $CYCLES cycles through talopts"
taloptsTime=$SECONDS

SECONDS=0
# Its output goes through a file: the processes Wine starts keep the standard error they were
# given, and a pipe would stay open as long as they run.
output=$PWD/build/menu-cycles/cycles.out
mta=""
for _ in 1 2 3; do  # a run that printed nothing never ran
  status=0
  "$WINE" "$client" cycles "$MTA_CYCLES" "${words[1]}" "${words[0]}" </dev/null >"$output" 2>&1 || status=$?
  mta=$(tr -d '\r' <"$output")
  [ -n "$mta" ] && break
done
[ "$status" -eq 0 ] && [ "$mta" = "cycles: $MTA_CYCLES, calls that failed: 0" ] ||
  Fail "race_client cycles $MTA_CYCLES ${words[1]} ${words[0]} (status $status): $mta"
CheckFolders "after $MTA_CYCLES cycles in the multithreaded apartment" 0
CheckRecord "after $MTA_CYCLES cycles in the multithreaded apartment"
mtaTime=$SECONDS

echo "menu cycles through talopts: $CYCLES in $taloptsTime s; from a thread in the multithreaded apartment: $MTA_CYCLES in $mtaTime s"
echo "  the user's $count entries in $(basename "$menu") at the end: $(Holds "$(Entries "$menu")" "$users"); folders set aside: $(SetAside | grep -c . || true); failures: $failures"
[ "$failures" -eq 0 ]
