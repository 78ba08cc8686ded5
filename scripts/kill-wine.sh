#!/usr/bin/env bash
# Changes killed at random moments, under Wine. Each round starts from a known word, starts
# `talopts.exe set` of a word whose every option differs (0x000 and 0x103 in turn, on a secured
# station with stored credentials: the Winlogon value and every service of both groups change),
# kills that process with SIGKILL after a random delay, reads the station through talopts, and
# then sets the word again. A round fails when
#   - the kill finds settings written while the library's mark of a change in progress is clear
#     and the change made no record: the mark is set before the first write and cleared after
#     the record;
#   - a reading says OK while the station's own settings, read with reg.exe and not through
#     the library, are not those of the word read (a torn station read as clean);
#   - the mark is found set and the reading does not say that the change did not finish (or,
#     where the lock outlived the change, that it ended before it finished), or says OK;
#   - the set that follows does not mend the station: it must read back the word with OK, and
#     the registry must hold that word's settings with the mark cleared.
# Each kill is placed by what the station shows afterwards: before the first write (nothing
# written, or only the mark), midway (part of the settings, or all of them and no record) or
# after the record (seen on Wine's event log channel of the killed process).
#
#   scripts/kill-wine.sh [ROUNDS] [SEED]        (default 50 rounds, a seed from the clock)
#   KILL_TRACE=1 scripts/kill-wine.sh ...       prints every round
#
# The kill: SIGKILL of the Unix process that runs the program (the wine64 loader becomes it), at
# once, with no Windows process started to do it. The wine server sees the process gone, ends it
# as TerminateProcess does and abandons the mutexes it owned. A `taskkill /F` under Wine is a
# Windows process of its own: it took 138 to 156 ms to end a program here (five runs), a spread
# wider than the writes themselves.
#
# The delays: odd rounds anywhere in the time a whole set takes, even rounds within 12 ms either
# side of the moment where the last rounds place the writes (the delay that best parts the kills
# that found nothing written from those that found the record). From the mark to the record the
# writes take some 20 ms of a process that lives about 200, and where they begin varies by more
# than that from one run to the next. The prefix is build/kill.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-50}
SEED=${2:-$(( $(date +%s%N) / 1000 % 32768 ))}
source scripts/wine-programs.sh

export WINEPREFIX=$PWD/build/kill/prefix
work=$PWD/build/kill/work
rm -rf "$work" && mkdir -p "$work"
RANDOM=$SEED
started=$(date +%s)

# What the registry holds for a word ("AutoAdminLogon=V name=TYPE ..."), and what it holds now,
# with the mark first ("MARK AutoAdminLogon=V name=TYPE ...").
Expected() {
  local word=$(($1)) line
  line="AutoAdminLogon=$(( (word & manualLogon) != 0 ? 0 : 1 ))"
  for name in "${services[@]}"; do
    line+=" $name=$(( (word & ${serviceBit[$name]}) != 0 ? ${serviceOn[$name]} : 4 ))"
  done
  echo "$line"
}
# Every key and value queried exists once the first set is made, so a query that printed
# nothing was a reg.exe that Wine lost before it ran, and it is made again.
Query() {
  local out=""
  for _ in 1 2 3; do
    out=$("$WINE" reg query "$@" </dev/null 2>/dev/null | tr -d '\r') || true
    [ -n "$out" ] && break
  done
  echo "$out"
}
Station() {
  Query 'HKLM\SOFTWARE\Kalvor\Orvane' /v StartOptionsChangeBegun >"$work/mark" &
  Query 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon' /v AutoAdminLogon >"$work/winlogon" &
  Query 'HKLM\SYSTEM\CurrentControlSet\Services' /s /v Start >"$work/services" &
  wait
  local mark logon line
  mark=$(awk '$1 == "StartOptionsChangeBegun" { print $3 + 0 }' "$work/mark")
  logon=$(awk '$1 == "AutoAdminLogon" { print $3 }' "$work/winlogon")
  line="${mark:-none} AutoAdminLogon=${logon:-none}"
  declare -A start=()
  while read -r name type; do start[$name]=$((type)); done < <(
    awk '/^HKEY/ { n = $0; sub(/.*\\/, "", n) } $1 == "Start" { print n, $3 }' "$work/services")
  for name in "${services[@]}"; do line+=" $name=${start[$name]:-none}"; done
  echo "$line"
}
# How many of the settings that differ between two expectations the station holds as the second.
Written() {
  local -a from=($1) to=($2) now=($3)
  local written=0 i
  for i in "${!from[@]}"; do
    [ "${from[$i]}" != "${to[$i]}" ] && [ "${now[$i]}" = "${to[$i]}" ] && written=$((written + 1))
  done
  echo "$written"
}
# talopts with --json: its exit status and the reading, "STATUS HEX RESULT|line|line..." (get),
# or its exit status, result and read-back, "STATUS RESULT HEX RESULT|line|line..." (set). Wine now and then loses a process before it runs any code of its
# own; one that printed nothing never ran, and is started again.
Talopts() {
  local out status
  for _ in 1 2 3; do
    status=0
    out=$("$WINE" "$talopts" "$@" --json </dev/null 2>/dev/null) || status=$?
    [ -n "$out" ] && break
  done
  [ -n "$out" ] || { echo "none"; return; }
  jq -r --arg status "$status" '
    if .command == "set" then
      "\($status) \(.result) \(.applied.hex // "none") \(.applied.result // "none")|\(.applied.diagnostics // [] | join("|"))"
    else
      "\($status) \(.hex) \(.result)|\(.diagnostics | join("|"))"
    end' <<<"$out"
}
Now() { echo $(( $(date +%s%N) / 1000000 )); }

bash scripts/provision-station.sh "$WINEPREFIX" --word 0x000 --secure 1 --user operator >/dev/null
"$SERVER" -w  # the set-up's server ends first, so that every round has the same one
"$SERVER" -p
trap '"$SERVER" -k 2>/dev/null || true' EXIT

# What a word switches, from the library's own tables (race_client settings): the option of
# manual logon, and each service's option and start type when on. A run that printed nothing
# was lost by Wine before it ran, and is made again.
settings=""
for _ in 1 2 3; do
  settings=$("$WINE" "$client" settings </dev/null 2>/dev/null | tr -d '\r') || true
  [ -n "$settings" ] && break
done
manualLogon=""
services=()
declare -A serviceBit=() serviceOn=()
while read -r kind name bit type; do
  case $kind in
    logon) manualLogon=$((name)) ;;
    service) services+=("$name"); serviceBit[$name]=$((bit)); serviceOn[$name]=$type ;;
  esac
done <<<"$settings"
[ -n "$manualLogon" ] && [ "${#services[@]}" -ge 2 ] || { echo "race_client settings named no settings" >&2; exit 1; }

# How long a whole set takes here: the median of the last three of four (the first warms Wine
# up), alternating the two words and ending on the first, on which the rounds start.
word=0x000
other=0x103
spans=()
for target in $other $word $other $word; do
  begin=$(Now)
  reply=$(Talopts set "$target")
  spans+=($(( $(Now) - begin )))
  [ "${reply%%|*}" = "0 OK $(printf '0x%08x' "$target") OK" ] || { echo "setting $target gave: $reply" >&2; exit 1; }
done
span=$(printf '%s\n' "${spans[@]:1}" | sort -n | sed -n 2p)
echo "seed $SEED; a whole set takes $span ms here (sets of ${spans[*]} ms)"

# The kills so far that found nothing written ("n DELAY") or the record ("r DELAY").
: >"$work/kills"
# The moment the writes are placed at: the delay that best parts the last 30 kills that found
# nothing written (before it) from those that found the record (after it), the middle of the
# best ones. The last 30 only, as the machine's other work makes the moment drift.
Centre() {
  tail -n 30 "$work/kills" | sort -k2,2n | awk -v span="$1" '
    { kind[NR] = $1; at[NR] = $2; if ($1 == "r") records++ }
    END {
      if (NR == 0) { print int(span / 2); exit }
      best = NR + 1; nothing = 0; record = 0
      for (i = 0; i <= NR; i++) {
        if (i > 0) { if (kind[i] == "n") nothing++; else record++ }
        # Parting after the i-th: records before it and nothing-written kills after it are wrong.
        wrong = record + (NR - i - (records - record))
        if (wrong < best) { best = wrong; first = i; last = i } else if (wrong == best) last = i
      }
      low = first > 0 ? at[first] : 0; high = last < NR ? at[last + 1] : span
      print int((low + high) / 2)
    }'
}
declare -A phases=()
tornOk=0
unmarked=0
unheeded=0
unrepaired=0
endedFirst=0
readOk=0
saidUnfinished=0
saidTakenOver=0
for round in $(seq 1 "$ROUNDS"); do
  if [ $((round % 2)) -eq 1 ]; then
    low=0 high=$span
  else
    centre=$(Centre "$span")
    low=$(( centre > 12 ? centre - 12 : 0 )) high=$(( centre + 12 ))
  fi
  delay=$(( low + (RANDOM * 32768 + RANDOM) % (high - low + 1) ))
  from=$(Expected "$word")
  to=$(Expected "$other")
  # In half the rounds another process keeps a handle of the lock, as a reader waiting for it
  # would: the lock of a change killed while holding it then outlives it, abandoned, and the
  # reading takes it over. Otherwise it goes with its holder and only the mark is left.
  keep=$(( (round - 1) / 2 % 2 ))
  if [ "$keep" -eq 1 ]; then
    marker="$work/keeping"
    rm -f "$marker"
    for _ in 1 2 3; do  # a keeper that Wine lost before it ran is started again
      "$WINE" "$client" keep "$(winepath=Z:$marker; echo "${winepath//\//\\}")" </dev/null >"$work/keeper" 2>&1 &
      keeper=$!
      for _ in $(seq 1 250); do { [ -e "$marker" ] || ! kill -0 "$keeper" 2>/dev/null; } && break; sleep 0.02; done
      [ -e "$marker" ] && break
      wait "$keeper" || true
    done
    [ -e "$marker" ] || { echo "round $round: race_client keep did not start: $(cat "$work/keeper")" >&2; exit 1; }
  fi

  WINEDEBUG=fixme-all,fixme+advapi,+eventlog "$WINE" "$talopts" set "$other" </dev/null >"$work/killed.out" 2>"$work/killed.err" &
  victim=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -9 "$victim" 2>/dev/null || true
  status=0
  wait "$victim" 2>/dev/null || status=$?
  record=$(grep -c 'ReportEventA' "$work/killed.err" || true)

  reading=$(Talopts get)
  if [ "$keep" -eq 1 ]; then
    rm -f "$marker"
    wait "$keeper" || true
  fi
  station=$(Station)
  mark=${station%% *}
  settings=${station#* }
  written=$(Written "$from" "$to" "$settings")
  total=$(Written "$from" "$to" "$to")
  if [ "$record" -gt 0 ] && [ "$mark" = 1 ]; then
    phase="after the record: the mark still set"
  elif [ "$record" -gt 0 ]; then
    phase="after the record: the mark cleared"
  elif [ "$settings" = "$to" ] && [ "$mark" = 1 ]; then
    phase="midway: every setting written, no record"
  elif [ "$written" -eq 0 ] && [ "$mark" = 1 ]; then
    phase="before the first write: only the mark"
  elif [ "$written" -eq 0 ]; then
    phase="before the first write: nothing written"
  elif [ "$mark" = 1 ]; then
    phase="midway: part of the settings written"
  else
    phase="settings written without the mark"
    unmarked=$((unmarked + 1))
    echo "round $round: $written of $total settings written, the mark at $mark and no record (killed at $delay ms)"
  fi
  [ "$status" -eq 137 ] || endedFirst=$((endedFirst + 1))
  [ -z "${KILL_TRACE:-}" ] || echo "round $round: $delay ms ($low-$high), $phase, $written/$total, read $reading"
  phases[$phase]=$(( ${phases[$phase]:-0} + 1 ))
  if [ "$status" -eq 137 ]; then
    case "$phase" in
      "before the first write: nothing written") echo "n $delay" >>"$work/kills" ;;
      "after the record"*) echo "r $delay" >>"$work/kills" ;;
    esac
  fi

  # The reading: "STATUS HEX RESULT|lines".
  read -r _ hex result <<<"${reading%%|*}"
  lines=${reading#*|}
  if [ "$result" = OK ]; then
    readOk=$((readOk + 1))
    if [ "$settings" != "$(Expected "$hex")" ]; then
      tornOk=$((tornOk + 1))
      echo "round $round: read $hex OK, but the station holds $settings ($phase, killed at $delay ms)"
    fi
  fi
  # A reading that finds the mark, or takes over the lock of a change that died holding it,
  # says so and is not OK; with a handle kept, a change that wrote its mark held the lock.
  said=""
  [[ "$lines" == *"did not finish"* ]] && said="the mark"
  [[ "$lines" == *"ended before it finished"* ]] && said="the abandoned lock"
  if { [ -n "$said" ] && [ "$result" = OK ]; } || { [ "$mark" = 1 ] && [ -z "$said" ]; } ||
     { [ "$mark" = 1 ] && [ "$keep" -eq 1 ] && [ "$said" != "the abandoned lock" ]; }; then
    unheeded=$((unheeded + 1))
    echo "round $round: the mark was at $mark, a handle of the lock kept: $keep, and the reading said $reading ($phase)"
  fi
  case "$said" in
    "the mark") saidUnfinished=$((saidUnfinished + 1)) ;;
    "the abandoned lock") saidTakenOver=$((saidTakenOver + 1)) ;;
  esac

  # The same set again mends the station.
  repair=$(Talopts set "$other")
  after=$(Station)
  if [ "${repair%%|*}" != "0 OK $(printf '0x%08x' "$other") OK" ] || [ "$after" != "0 $to" ]; then
    unrepaired=$((unrepaired + 1))
    echo "round $round: setting $other again gave $repair and left $after ($phase, killed at $delay ms)"
  fi
  word=$other
  other=$([ "$word" = 0x000 ] && echo 0x103 || echo 0x000)
done

echo "$ROUNDS rounds in $(( $(date +%s) - started )) s, seed $SEED; kills by what they found (delays within $span ms):"
for phase in "${!phases[@]}"; do printf '  %3d  %s\n' "${phases[$phase]}" "$phase"; done | sort -k2
echo "  ($endedFirst of them ended before the kill came)"
echo "readings after the kills: $readOk OK, $saidUnfinished said the change did not finish, $saidTakenOver took over its abandoned lock"
echo "$tornOk torn stations read as OK, $unmarked kills that found settings written without the mark, $unheeded readings that did not say what the kill left, $unrepaired stations the next set did not mend"
[ "$tornOk" -eq 0 ] && [ "$unmarked" -eq 0 ] && [ "$unheeded" -eq 0 ] && [ "$unrepaired" -eq 0 ]
