#!/bin/sh
# Runs the Windows test programs of a build under Wine, in a prefix of that build's own.
#   wine.sh prefix           a fresh prefix, and a wine server for the whole test run (in a
#                            virtual desktop of the size TAL_WINE_DESKTOP names, when it is set)
#   wine.sh run EXE [ARG...] runs EXE; its standard error (Wine's debug output) goes to a file
#                            whose Windows path the program finds in TAL_WINE_DEBUG_LOG
#   wine.sh shutdown         stops the wine server and every process of the prefix
# CTest passes WINE, WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES, HOME and TAL_WINE_LOGS.
#
# Nothing Wine starts may keep CTest's output pipe open, or CTest would wait for it: the
# server and the prefix's own processes are started with their output sent to files, and a
# test program writes into files that are shown when it ends.
set -eu
: "${WINE:?}" "${WINEPREFIX:?}" "${TAL_WINE_LOGS:?}" "${HOME:?}"
WINESERVER=$(dirname "$WINE")/wineserver
export WINEPREFIX HOME

case "${1:-}" in
prefix)
  # Now and then, on a loaded machine, the set-up of a new prefix fails at once ("could not
  # load kernel32.dll"); a fresh prefix is made once more, and a second failure is the test's.
  for attempt in 1 2; do
    "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$TAL_WINE_LOGS"
    mkdir -p "$WINEPREFIX" "$TAL_WINE_LOGS" "$HOME"
    status=0
    WINEDEBUG=-all "$WINE" wineboot -i </dev/null >"$TAL_WINE_LOGS/wineboot.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && break
    cat "$TAL_WINE_LOGS/wineboot.log"
    [ "$attempt" -eq 2 ] && exit "$status"
    echo "wineboot failed with status $status; a fresh prefix once more"
  done
  # With TAL_WINE_DESKTOP (WIDTHxHEIGHT), every window of the prefix opens in one virtual
  # desktop of that size, which Wine draws with title bars where no window manager runs.
  if [ -n "${TAL_WINE_DESKTOP:-}" ]; then
    WINEDEBUG=-all "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
      </dev/null >>"$TAL_WINE_LOGS/wineboot.log" 2>&1
    WINEDEBUG=-all "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$TAL_WINE_DESKTOP" /f \
      </dev/null >>"$TAL_WINE_LOGS/wineboot.log" 2>&1
  fi
  # The set-up's server goes with everything it started (its registry written out). A server
  # started before the prefix existed would see the prefix set up twice, with two service
  # control managers answering on the same pipe.
  timeout 60 "$WINESERVER" -w || "$WINESERVER" -k
  # The run's server: kept between the test programs, so that the service control manager
  # starts once, and gone a minute after the last one even when the run is cut short before
  # the shutdown test.
  "$WINESERVER" -p60 </dev/null >"$TAL_WINE_LOGS/wineserver.log" 2>&1
  echo "Wine prefix ready: $WINEPREFIX"
  ;;
run)
  shift
  exe=$1
  shift
  name=$(basename "$exe" .exe)
  out="$TAL_WINE_LOGS/$name.out"
  log="$TAL_WINE_LOGS/$name.debug.log"
  : >"$log"
  # Wine's drive Z: is the Linux root.
  TAL_WINE_DEBUG_LOG="Z:$(printf '%s' "$log" | tr / '\\')"
  export TAL_WINE_DEBUG_LOG
  # Wine now and then loses a new process before it runs any code of its own. A run that
  # failed without a word may be one, and is started again: a program that really
  # fails that way fails each time, and one that ran out of time is never started again.
  for attempt in 1 2 3; do
    status=0
    timeout -k 10 "${TAL_WINE_TIMEOUT:-280}" "$WINE" "$exe" "$@" </dev/null >"$out" 2>"$log" || status=$?
    if [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || [ "$status" -eq 137 ] || [ -s "$out" ]; then break; fi
    echo "$name did not start (status $status, no output); attempt $attempt of 3" >&2
  done
  cat "$out"
  if [ "$status" -ne 0 ]; then
    echo "$name exited with status $status; Wine's debug output is in $log"
    grep -E '^[0-9a-f]+:err:' "$log" | tail -n 20 || true
  fi
  exit "$status"
  ;;
shutdown)
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 prefix | run EXE [ARG...] | shutdown" >&2
  exit 2
  ;;
esac
