#!/usr/bin/env bash
# Two changes at once, under Wine: in each round two processes set the start options at the same
# moment (0x003 against 0x100) while a third reads them over and over. A round passes when the
# station ends exactly in one of the two words, read back cleanly, and no reading during the
# round was a clean OK of a word that nobody asked for.
#
#   scripts/race-wine.sh [ROUNDS]        (default 200)
#
# A secured station with stored credentials, so that both words are consistent as they stand
# and the desktop (Group Policy's there) is not part of the race. The prefix is build/race.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-200}
BUILD=${TAL_WINDOWS_BUILD:-build/windows}
WINE=${WINE:-/usr/lib/wine/wine64}
client="$BUILD/bin/race_client.exe"
[ -f "$client" ] || { echo "$client is missing: run scripts/build.sh first." >&2; exit 1; }

export WINEPREFIX=$PWD/build/race/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
work=$PWD/build/race/work
rm -rf "$work" && mkdir -p "$work"
bash scripts/provision-station.sh "$WINEPREFIX" --word 0x003 --secure 1 --user operator >/dev/null
"$(dirname "$WINE")/wineserver" -p60 2>/dev/null || true  # keep one server for every round

torn=0
foreign=0
readings=0
start=0x003
for round in $(seq 1 "$ROUNDS"); do
  stop="$work/stop"
  rm -f "$stop"
  "$WINE" "$client" watch "$(winepath=Z:$stop; echo "${winepath//\//\\}")" </dev/null >"$work/readings" 2>&1 &
  watcher=$!
  # The sets start once the reader reads, so that its readings span both changes.
  for _ in $(seq 1 200); do [ -s "$work/readings" ] && break; sleep 0.02; done
  "$WINE" "$client" set 0x003 </dev/null >"$work/a" 2>&1 &
  a=$!
  "$WINE" "$client" set 0x100 </dev/null >"$work/b" 2>&1 &
  b=$!
  # A caller that fails shows in what the station reads; it does not end the race.
  wait "$a" "$b" || true
  touch "$stop"
  wait "$watcher" || true
  # The reading always prints a line; Wine now and then loses a process before it runs any code
  # of its own, and a reading that printed nothing never ran, so it is taken again.
  final=""
  for _ in 1 2 3; do
    final=$("$WINE" "$client" get </dev/null | tr -d '\r') || true
    [ -n "$final" ] && break
  done
  case "$final" in
    "0x003 OK" | "0x100 OK") ;;
    *) torn=$((torn + 1)); echo "round $round: the station ended as $final ($(cat "$work/a" "$work/b" | tr -d '\r' | tr '\n' ' '))" ;;
  esac
  while read -r word result; do
    readings=$((readings + 1))
    if [ "$result" = OK ] && [ "$word" != 0x003 ] && [ "$word" != 0x100 ]; then
      foreign=$((foreign + 1))
      echo "round $round: a reading gave a clean OK for $word, which nobody asked for"
    fi
  done < <(tr -d '\r' <"$work/readings")
  start=${final%% *}
done
"$(dirname "$WINE")/wineserver" -k || true
echo "$ROUNDS rounds, $readings readings during them: $torn torn stations, $foreign clean readings of a word nobody asked for"
[ "$torn" -eq 0 ] && [ "$foreign" -eq 0 ]
