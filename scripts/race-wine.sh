#!/usr/bin/env bash
# Two changes at once, under Wine, while a third process reads the start options over and over.
#
# Whole words: two processes set 0x003 and 0x100 at the same moment (race_client.exe, one call
# each). A round passes when the station ends exactly in one of the two words, read back
# cleanly, and no reading during it was a clean OK of a word that nobody asked for.
#
# A relative change against a whole word, through talopts.exe: from 0x100, `talopts set
# -manual-logon` and `talopts set 0x103` start at the same moment. talopts holds the station-wide
# lock from its reading to its read-back, so the relative change is one step and the two run one
# after the other: the whole word first ends in 0x003, the relative change first (it reads 0x100
# and writes 0x000) in 0x103. A round passes when both exit 0, the words each read before it set
# (its JSON's in_force) show one after the other (the relative change 0x100 and the whole word
# 0x000, or the whole word 0x100 and the relative change 0x103), and the station ends in the word
# of that order; any other ending, 0x000 above all, is a lost change.
# Clean readings during it are 0x100, 0x000, 0x103 or 0x003.
#
#   scripts/race-wine.sh [ROUNDS [RELATIVE_ROUNDS]]        (default 200 of each)
#
# A secured station with stored credentials, so that every word is consistent as it stands and
# the desktop (Group Policy's there) is not part of the race. The prefix is build/race.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-200}
RELATIVE_ROUNDS=${2:-$ROUNDS}
source scripts/wine-programs.sh

export WINEPREFIX=$PWD/build/race/prefix
work=$PWD/build/race/work
rm -rf "$work" && mkdir -p "$work"
bash scripts/provision-station.sh "$WINEPREFIX" --word 0x003 --secure 1 --user operator >/dev/null
"$SERVER" -p60 2>/dev/null || true  # keep one server for every round

readings=0
foreign=0
# The callers of a round, as arrays: the program and its arguments.
first=()
second=()
# Starts the reader, then both callers at the same moment, and waits for all three; their
# output is in $work/a, $work/b and $work/readings.
Race() {
  local stop="$work/stop" watcher a b
  rm -f "$stop"
  "$WINE" "$client" watch "$(winepath=Z:$stop; echo "${winepath//\//\\}")" </dev/null >"$work/readings" 2>&1 &
  watcher=$!
  # The sets start once the reader reads, so that its readings span both changes.
  for _ in $(seq 1 200); do [ -s "$work/readings" ] && break; sleep 0.02; done
  "$WINE" "${first[@]}" </dev/null >"$work/a" 2>"$work/a.err" &
  a=$!
  "$WINE" "${second[@]}" </dev/null >"$work/b" 2>"$work/b.err" &
  b=$!
  # A caller that fails shows in what the station reads and what it printed; it does not end
  # the race.
  wait "$a" "$b" || true
  touch "$stop"
  wait "$watcher" || true
}
# One reading, "WORD RESULT". It always prints a line; Wine now and then loses a process before
# it runs any code of its own, and a reading that printed nothing never ran, so it is taken again.
Get() {
  local line=""
  for _ in 1 2 3; do
    line=$("$WINE" "$client" get </dev/null | tr -d '\r') || true
    [ -n "$line" ] && break
  done
  echo "$line"
}
# Counts the reader's readings and those that were a clean OK of a word not among the arguments.
CheckReadings() {
  local round=$1 word result
  shift
  while read -r word result; do
    readings=$((readings + 1))
    if [ "$result" = OK ] && [[ " $* " != *" $word "* ]]; then
      foreign=$((foreign + 1))
      echo "round $round: a reading gave a clean OK for $word, which nobody asked for"
    fi
  done < <(tr -d '\r' <"$work/readings")
}

# Whole words against each other.
SECONDS=0
torn=0
first=("$client" set 0x003)
second=("$client" set 0x100)
for round in $(seq 1 "$ROUNDS"); do
  Race
  final=$(Get)
  case "$final" in
    "0x003 OK" | "0x100 OK") ;;
    *) torn=$((torn + 1)); echo "round $round: the station ended as $final ($(cat "$work/a" "$work/b" | tr -d '\r' | tr '\n' ' '))" ;;
  esac
  CheckReadings "$round" 0x003 0x100
done
wholeReadings=$readings
wholeForeign=$foreign
wholeTime=$SECONDS
SECONDS=0

# A relative change against a whole word.
readings=0
foreign=0
lost=0
failed=0
lostByWine=0
declare -A endings=()
first=("$talopts" set -manual-logon --json)
second=("$talopts" set 0x103 --json)
for round in $(seq 1 "$RELATIVE_ROUNDS"); do
  start=""
  for _ in 1 2 3; do
    "$WINE" "$client" set 0x100 </dev/null >/dev/null 2>&1 || true
    start=$(Get)
    [ "$start" = "0x100 OK" ] && break
  done
  [ "$start" = "0x100 OK" ] || { echo "round $round: the station does not start from 0x100 OK but $start" >&2; exit 1; }
  Race
  final=$(Get)
  CheckReadings "$round" 0x100 0x000 0x103 0x003
  # "STATUS WORD-READ-FIRST REQUESTED RESULT" of each caller, from its JSON.
  relative=$(jq -r '"\(.exit_status) \(.in_force.hex // "none") \(.requested.hex // "none") \(.result)"' "$work/a" 2>/dev/null || true)
  whole=$(jq -r '"\(.exit_status) \(.in_force.hex // "none") \(.requested.hex // "none") \(.result)"' "$work/b" 2>/dev/null || true)
  # A caller that printed nothing never ran: Wine lost it before it ran any code of its own.
  if [ ! -s "$work/a" ] || [ ! -s "$work/b" ]; then
    lostByWine=$((lostByWine + 1))
    echo "round $round: Wine lost a caller (relative: '$relative', whole: '$whole'); the station ended as $final"
    continue
  fi
  endings[$final]=$(( ${endings[$final]:-0} + 1 ))
  # Each caller reads the station under the lock before it sets: the two readings tell the
  # order they ran in, and two callers that read the same word overlapped.
  case "$relative|$whole" in
    "0 0x00000100 0x00000000 OK|0 0x00000000 0x00000103 OK") serial="0x103 OK" ;;
    "0 0x00000103 0x00000003 OK|0 0x00000100 0x00000103 OK") serial="0x003 OK" ;;
    *)
      serial=""
      failed=$((failed + 1))
      echo "round $round: the callers said (status, read first, requested, result) '$relative' (relative) and '$whole' (whole word): $(cat "$work/a.err" "$work/b.err" | tr -d '\r' | tr '\n' ' ')"
      ;;
  esac
  if { [ "$final" != "0x003 OK" ] && [ "$final" != "0x103 OK" ]; } || { [ -n "$serial" ] && [ "$final" != "$serial" ]; }; then
    lost=$((lost + 1))
    echo "round $round: the station ended as $final${serial:+, where the order the callers ran in gives $serial}"
  fi
done
relativeTime=$SECONDS
"$SERVER" -k || true

echo "whole words: $ROUNDS rounds in $wholeTime s, $wholeReadings readings during them: $torn torn stations, $wholeForeign clean readings of a word nobody asked for"
echo "a relative change against a whole word: $RELATIVE_ROUNDS rounds in $relativeTime s, $readings readings during them: $lost lost changes, $failed rounds in which a caller failed or the two overlapped, $foreign clean readings of a word nobody asked for"
echo "  endings: $(for ending in "${!endings[@]}"; do echo "$ending ${endings[$ending]} times"; done | sort | paste -sd ',' | sed 's/,/, /g'); $lostByWine rounds in which Wine lost a caller"
[ "$torn" -eq 0 ] && [ "$wholeForeign" -eq 0 ] && [ "$lost" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$foreign" -eq 0 ]
