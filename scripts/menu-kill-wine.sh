#!/usr/bin/env bash
# Give-backs of the Power User Menu killed after their policy writes, under Wine, on the demo
# station (unsecured) in a prefix of its own (build/menu-kill). Each round:
#   1. hides the menu: `talopts set services,mesh,restricted-desktop --exactly` must exit 0 with
#      OK, and leave the user's entries all in the backup "WinX.TalBak" and "WinX" empty;
#   2. starts the give-back, `talopts set services,mesh --exactly`, and kills it (SIGKILL, as
#      scripts/kill-wine.sh does), in most rounds a moment after it has written its last policy
#      (see below), and tells where the kill landed from what the station shows: before the
#      window (a policy the give-back changes not yet written open), in it (every such policy
#      written open, and the user's record of their menu still saying the backup: the menu
#      still there, or moved home), or after it (the record says the menu folder);
#   3. refills an empty or missing "WinX" with other entries, as the shell makes its defaults
#      there when the user logs on;
#   4. reads (`talopts get`): with the user's entries not all in "WinX", the reading must be
#      ADJUSTED with the library's line for menu folders that disagree with the policies, never
#      OK;
#   5. sets the open desktop again: exit 0, OK, read back OK, the user's entries all in "WinX",
#      the backup empty, the refill set aside beside it whole (not lost), nothing set aside
#      before gone, no entry of the user's in a folder set aside, the record 0 and the mark of a
#      change in progress cleared.
# The user's entries are counted in every round before the kill and after the mend: none may be
# lost, and none hidden (outside "WinX") behind an OK.
#
#   scripts/menu-kill-wine.sh [IN_WINDOW [SEED]]   (default: until 40 kills landed in the window)
#   KILL_TRACE=1 scripts/menu-kill-wine.sh ...     prints every round
#
# The window, from the last policy write to the record after the menu step, is 2 to 3 ms of a
# give-back that lives about 170 ms, and where it comes varied from 126 to 200 ms after the start
# over 50 runs: a delay from the start lands in it a few times in a hundred. So the give-back
# runs with Wine's reg channel on (WINEDEBUG=+reg), scripts/kill-after-writes.py reads it as it
# comes, and the kill follows the write of the last policy the give-back changes (their names
# from the library's own tables, through race_client station) by a random delay: within 4 ms at
# first, then within an eighth more than the delay that best parts the last 30 of these kills
# that landed in the window (or before it) from those that landed after it. Every fourth round
# is killed at a random moment within the time a whole give-back takes instead, so that the
# states before and after the window are met too. The rounds go on until IN_WINDOW kills have
# landed in the window, at most 3 * IN_WINDOW rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
IN_WINDOW=${1:-40}
SEED=${2:-$(( $(date +%s%N) / 1000 % 32768 ))}
MAX_ROUNDS=$(( IN_WINDOW * 3 ))
source scripts/menu-station.sh

MenuStation "$PWD/build/menu-kill/prefix"
work=$PWD/build/menu-kill/work
rm -rf "$work" && mkdir -p "$work"
"$SERVER" -w  # the set-up's server ends first, so that every round has the same one
"$SERVER" -p
trap '"$SERVER" -k 2>/dev/null || true' EXIT
RANDOM=$SEED
started=$(date +%s)

users=$(Entries "$menu")
count=$(grep -c . <<<"$users" || true)
[ "$count" -gt 0 ] || { echo "the demo station has no menu entries in $menu" >&2; exit 1; }
hideNames=services,mesh,restricted-desktop
openNames=services,mesh
menuLine=$(Client settings | sed -n 's/^line menu //p')
[ -n "$menuLine" ] || { echo "race_client settings named no line for the menu folders" >&2; exit 1; }

failures=0
Fail() {
  failures=$((failures + 1))
  echo "round ${round:-0}: $*"
}
# What stands at a folder: missing, empty, or holds.
State() {
  if [ ! -d "$1" ]; then echo missing; elif [ -z "$(Entries "$1")" ]; then echo empty; else echo holds; fi
}
# The hide that starts every round; it sets the word it asks for. A hide that did not leave the
# user's menu in the backup fails, and the rounds end.
Hide() {
  local reply
  reply=$(Talopts set "$hideNames" --exactly)
  read -r _ hide _ <<<"${reply%%|*}"
  if [ "${reply%%|*}" != "0 $hide OK $hide OK" ]; then
    Fail "set $hideNames gave $reply"
  elif [ "$(Entries "$backup")" != "$users" ] || [ -n "$(Entries "$menu")" ]; then
    Fail "the hide left $(State "$menu") $(basename "$menu") and $(State "$backup") $(basename "$backup")"
  else
    return 0
  fi
  return 1
}
# The registry as it stands, read directly: "WRITTEN OF RECORD MARK", WRITTEN of the OF policies
# whose value differs between the two words holding the open word's.
Registry() {
  Client station "$hide" "$open" | awk '
    $1 == "policy" && $5 != $6 { of++; if ($4 == $6) written++ }
    $1 == "record" { record = $2 } $1 == "mark" { mark = $2 }
    END { print written + 0, of + 0, record, mark }'
}
# The shell's defaults: other entries than the user's.
Refill() {
  local group
  for group in 1 2 3; do
    mkdir -p "$menu/Group$group"
    printf '[InternetShortcut]\nURL=shell:default-%s\n' "$group" >"$menu/Group$group/00 - Default $group.lnk"
  done
}

# The words, the policies a give-back changes, and how long a traced give-back takes here (the
# median of three, after one that warms Wine up).
Hide || exit 1
reply=$(Talopts set "$openNames" --exactly)
read -r _ open _ <<<"${reply%%|*}"
[ "${reply%%|*}" = "0 $open OK $open OK" ] || { echo "set $openNames gave $reply" >&2; exit 1; }
Client station "$hide" "$open" | awk '$1 == "policy" && $5 != $6 { print $3 }' >"$work/values"
[ -s "$work/values" ] || { echo "race_client station names no policy that differs between $hide and $open" >&2; exit 1; }
spans=()
for _ in 1 2 3 4; do
  Hide || exit 1
  result=$(WINEDEBUG=-all,+reg python3 scripts/kill-after-writes.py --values "$work/values" --delay 1e9 \
           --log "$work/victim.log" -- "$WINE" "$talopts" set "$openNames" --exactly)
  read -r status anchor end <<<"$result"
  [ "$status" = 0 ] && [ "$anchor" != none ] || { echo "a traced give-back gave $result" >&2; exit 1; }
  spans+=("${end%.*}")
done
span=$(printf '%s\n' "${spans[@]:1}" | sort -n | sed -n 2p)
echo "seed $SEED; a traced give-back takes $span ms here (${spans[*]} ms), its last policy write at ${anchor%.*} ms"

# The anchored kills so far: "w DELAY" for one that landed before the menu step finished, "a
# DELAY" after it, the delay in tenths of a ms. The highest delay drawn: an eighth more than the
# delay that best parts the last 30 (4 ms until there are four).
: >"$work/kills"
High() {
  tail -n 30 "$work/kills" | sort -k2,2n | awk '
    { kind[NR] = $1; at[NR] = $2; if ($1 == "a") afters++ }
    END {
      if (NR < 4) { print 40; exit }
      best = NR + 1; after = 0
      for (i = 0; i <= NR; i++) {
        if (i > 0 && kind[i] == "a") after++
        # Parting after the i-th: kills after the window before it, and kills in it after it.
        wrong = after + (NR - i - (afters - after))
        if (wrong < best) { best = wrong; first = i; last = i } else if (wrong == best) last = i
      }
      low = first > 0 ? at[first] : 0; high = last < NR ? at[last + 1] : 2 * at[NR]
      boundary = (low + high) / 2
      print int(boundary * 9 / 8) + 2
    }'
}

declare -A phases=() landed=()
inWindow=0 endedFirst=0 lostByWine=0 rounds=0
readOk=0 readMenuLine=0 readOther=0 hiddenRead=0 hiddenMend=0 lost=0 mended=0 refills=0 refillsKept=0
round=0
while [ "$inWindow" -lt "$IN_WINDOW" ] && [ "$round" -lt "$MAX_ROUNDS" ]; do
  round=$((round + 1))
  Hide || { round=$((round - 1)); break; }
  asideBefore=$(SetAside)
  if [ $((round % 4)) -eq 0 ]; then
    mode=--from-start
    delay=$(( (RANDOM * 32768 + RANDOM) % (span * 10 + 1) ))
  else
    mode=--values
    delay=$(( (RANDOM * 32768 + RANDOM) % ($(High) + 1) ))
  fi
  args=("$mode")
  [ "$mode" = --values ] && args+=("$work/values")
  # A give-back that Wine lost before it ran printed nothing, and is started again; one killed
  # before it printed anything was not lost.
  for _ in 1 2 3; do
    victim=$(WINEDEBUG=-all,+reg python3 scripts/kill-after-writes.py "${args[@]}" --delay "$((delay / 10)).$((delay % 10))" \
             --log "$work/victim.log" -- "$WINE" "$talopts" set "$openNames" --exactly)
    read -r status anchor _ <<<"$victim"
    { [ -s "$work/victim.log" ] || [ "$status" = 137 ]; } && break
    lostByWine=$((lostByWine + 1))
  done

  # Where the kill landed.
  read -r written of record mark <<<"$(Registry)"
  menuState=$(State "$menu") backupState=$(State "$backup")
  inMenu=$(Holds "$(Entries "$menu")" "$users") inBackup=$(Holds "$(Entries "$backup")" "$users")
  if [ "$written" -lt "$of" ] && [ "$inBackup" = "$count" ] && [ "$record" = 1 ]; then
    where=before phase="before the window: $written of $of policies written open"
  elif [ "$written" = "$of" ] && [ "$record" = 1 ] && [ "$inBackup" = "$count" ]; then
    where=in phase="in the window: the user's menu still in the backup, $(basename "$menu") $menuState"
  elif [ "$written" = "$of" ] && [ "$record" = 1 ] && [ "$inMenu" = "$count" ]; then
    where=in phase="in the window: the user's menu moved home, the backup $backupState"
  elif [ "$written" = "$of" ] && [ "$record" = 0 ] && [ "$inMenu" = "$count" ] && [ "$backupState" != holds ]; then
    where=after phase="after the window: the menu step finished, the mark $([ "$mark" = 1 ] && echo set || echo cleared)"
  else
    where=none phase="out of order"
    Fail "the kill left $written of $of policies open, the record $record, the user's entries $inMenu in $(basename "$menu") and $inBackup in the backup"
  fi
  phases[$phase]=$(( ${phases[$phase]:-0} + 1 ))
  landed[$mode $where]=$(( ${landed[$mode $where]:-0} + 1 ))
  [ "$where" = in ] && inWindow=$((inWindow + 1))
  [ "$status" = 137 ] || endedFirst=$((endedFirst + 1))
  if [ "$mode" = --values ] && [ "$status" = 137 ]; then
    case $where in
      before | in) echo "w $delay" >>"$work/kills" ;;
      after) echo "a $delay" >>"$work/kills" ;;
    esac
  fi

  # The shell refills an empty menu folder.
  refill=""
  if [ "$menuState" != holds ]; then
    Refill
    refill=$(Entries "$menu")
    refills=$((refills + 1))
  fi

  # The reading may not hide the user's menu behind an OK.
  reading=$(Talopts get)
  read -r readStatus _ readResult <<<"${reading%%|*}"
  lines="|${reading#*|}|"
  home=$([ "$(Holds "$(Entries "$menu")" "$users")" = "$count" ] && echo 1 || echo 0)
  if [ "$readResult" = OK ]; then
    readOk=$((readOk + 1))
  elif [[ "$lines" == *"|$menuLine|"* ]]; then
    readMenuLine=$((readMenuLine + 1))
  else
    readOther=$((readOther + 1))
  fi
  if [ "$home" = 0 ]; then
    [ "$readResult" = OK ] && hiddenRead=$((hiddenRead + 1))
    [ "$readStatus $readResult" = "1 ADJUSTED" ] && [[ "$lines" == *"|$menuLine|"* ]] ||
      Fail "with the user's menu in the backup ($phase) the reading was $reading"
  fi

  # The same give-back again mends the station.
  reply=$(Talopts set "$openNames" --exactly)
  read -r _ _ setResult _ <<<"${reply%%|*}"
  now=$(Entries "$menu")
  nowHome=$(Holds "$now" "$users")
  [ "$setResult" = OK ] && [ "$nowHome" != "$count" ] && hiddenMend=$((hiddenMend + 1))
  # The folders set aside by the mend; those before it were looked at in their own rounds.
  asideNew=$(comm -13 <(echo "$asideBefore") <(SetAside))
  # Every entry of the user's is in one folder or another: home, the backup or set aside.
  everywhere=$(Entries "$menu"; Entries "$backup"; for folder in $asideNew; do Entries "$beside/$folder"; done)
  lost=$(( lost + count - $(Holds "$everywhere" "$users") ))
  read -r _ _ record mark <<<"$(Registry)"
  unmended=""
  [ "${reply%%|*}" = "0 $open OK $open OK" ] || unmended+=" set gave $reply;"
  [ "$now" = "$users" ] || unmended+=" $(basename "$menu") holds $(grep -c . <<<"$now" || true) entries, $nowHome of the user's $count;"
  [ -z "$(Entries "$backup")" ] || unmended+=" the backup holds $(Entries "$backup" | grep -c .) entries;"
  [ "$record $mark" = "0 0" ] || unmended+=" the record $record and the mark $mark;"
  for folder in $asideBefore; do
    [ -d "$beside/$folder" ] || unmended+=" $folder, set aside before, is gone;"
  done
  kept=0
  for folder in $asideNew; do
    entries=$(Entries "$beside/$folder")
    [ "$(Holds "$entries" "$users")" = 0 ] || unmended+=" $folder holds entries of the user's;"
    [ -n "$refill" ] && [ "$entries" = "$refill" ] && kept=1
  done
  if [ -n "$refill" ]; then
    [ "$kept" = 1 ] && refillsKept=$((refillsKept + 1)) || unmended+=" the refill was set aside nowhere whole;"
  fi
  if [ -n "$unmended" ]; then
    Fail "after $phase (killed $mode at $((delay / 10)).$((delay % 10)) ms):$unmended"
  else
    mended=$((mended + 1))
  fi
  [ -z "${KILL_TRACE:-}" ] || echo "round $round: $mode $((delay / 10)).$((delay % 10)) ms (anchor ${anchor} ms), status $status, $phase; read $reading; set $reply"
done
rounds=$round

echo "$rounds rounds in $(( $(date +%s) - started )) s, seed $SEED; kills by where they landed (the window: every policy the give-back changes written open, its menu step not finished):"
for phase in "${!phases[@]}"; do printf '  %3d  %s\n' "${phases[$phase]}" "$phase"; done | sort -k2
echo "  in the window: $inWindow (wanted $IN_WINDOW); $endedFirst give-backs ended before the kill came; $lostByWine lost by Wine and started again"
for mode in --values --from-start; do
  echo "  $([ "$mode" = --values ] && echo "after the last policy write" || echo "from the start"):" \
       "$(for where in before in after; do printf '%s %d, ' "$where" "${landed[$mode $where]:-0}"; done | sed 's/, $//')"
done
echo "readings after the kills: $readOk OK, $readMenuLine with the line '$menuLine', $readOther otherwise"
echo "mends: $mended of $rounds; refills: $refills, set aside whole: $refillsKept"
echo "the user's $count entries in each round: $lost lost, $hiddenRead readings and $hiddenMend sets that said OK with them outside $(basename "$menu"); $failures failures"
[ "$failures" -eq 0 ] && [ "$inWindow" -ge "$IN_WINDOW" ] && [ "$lost" -eq 0 ] && [ "$hiddenRead" -eq 0 ] && [ "$hiddenMend" -eq 0 ]
