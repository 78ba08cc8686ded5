#!/bin/sh
# An X display for Windows programs with windows: Xvfb on a display number nobody uses, and a
# Wine prefix of its own whose windows open there, in a virtual desktop (wine.sh prefix with
# TAL_WINE_DESKTOP), so that screenshots show their title bars.
#   display.sh start            Xvfb, then the prefix made with DISPLAY set
#   display.sh run EXE [ARG...] wine.sh run with DISPLAY set
#   display.sh stop             the prefix's wine server and every process of it, then Xvfb
# CTest passes what wine.sh needs, TAL_DISPLAY_DIR (the display's number, Xvfb's process id and
# its log) and TAL_WINE_DESKTOP (the desktop's size, and the screen's).
#
# Nothing started here may keep CTest's output pipes open, or CTest would wait for it: Xvfb
# and the Wine processes write into files. Xvfb ends by itself after TAL_XVFB_LIFETIME
# seconds (an hour) even when the run is cut short before the stop.
set -eu
: "${TAL_DISPLAY_DIR:?}" "${TAL_WINE_DESKTOP:?}"
WINE_SH="$(dirname "$0")/wine.sh"

stop_xvfb() {
  if [ -f "$TAL_DISPLAY_DIR/xvfb.pid" ]; then
    pid=$(cat "$TAL_DISPLAY_DIR/xvfb.pid")
    # Only the timeout that runs Xvfb, never a process that has the number of one long gone.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != timeout ]; then
      rm -f "$TAL_DISPLAY_DIR/xvfb.pid" "$TAL_DISPLAY_DIR/display"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    # Gone within five seconds, or made to go.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.5
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$TAL_DISPLAY_DIR/xvfb.pid" "$TAL_DISPLAY_DIR/display"
  fi
}

with_display() {
  [ -s "$TAL_DISPLAY_DIR/display" ] || { echo "no display: run display.sh start first" >&2; exit 1; }
  DISPLAY=:$(cat "$TAL_DISPLAY_DIR/display")
  export DISPLAY
}

case "${1:-}" in
start)
  command -v Xvfb >/dev/null || { echo "Xvfb not found (scripts/deps.sh installs xvfb)" >&2; exit 1; }
  mkdir -p "$TAL_DISPLAY_DIR"
  stop_xvfb
  rm -f "$TAL_DISPLAY_DIR/number"
  # Xvfb picks the first display number that is free and writes it to descriptor 3.
  timeout "${TAL_XVFB_LIFETIME:-3600}" Xvfb -displayfd 3 -screen 0 "${TAL_WINE_DESKTOP}x24" -nolisten tcp \
    3>"$TAL_DISPLAY_DIR/number" </dev/null >"$TAL_DISPLAY_DIR/xvfb.log" 2>&1 &
  echo $! >"$TAL_DISPLAY_DIR/xvfb.pid"
  for _ in $(seq 1 100); do
    [ -s "$TAL_DISPLAY_DIR/number" ] && break
    sleep 0.1
  done
  if ! [ -s "$TAL_DISPLAY_DIR/number" ]; then
    echo "Xvfb did not start within 10 s:" >&2
    cat "$TAL_DISPLAY_DIR/xvfb.log" >&2
    stop_xvfb
    exit 1
  fi
  tr -d '\n' <"$TAL_DISPLAY_DIR/number" >"$TAL_DISPLAY_DIR/display"
  with_display
  echo "Xvfb on display $DISPLAY, ${TAL_WINE_DESKTOP}"
  sh "$WINE_SH" prefix || { status=$?; stop_xvfb; exit "$status"; }
  ;;
run)
  shift
  with_display
  exec sh "$WINE_SH" run "$@"
  ;;
stop)
  status=0
  sh "$WINE_SH" shutdown || status=$?
  stop_xvfb
  exit "$status"
  ;;
*)
  echo "usage: $0 start | run EXE [ARG...] | stop" >&2
  exit 2
  ;;
esac
