#!/usr/bin/env bash
# The README's command for the dialog on a demo station, `bash scripts/demo.sh --dialog`, run as
# written on an X display of its own (Xvfb) with nothing but a person's keys: the dialog comes up
# on the demo station, shows its reading, is closed with Esc, and the demo ends with talopts'
# reading of the station it left. A screenshot of the dialog as it came up goes to
# build/demo/dialog.png.
set -euo pipefail
cd "$(dirname "$0")/.."

DIR=$PWD/build/demo
mkdir -p "$DIR"
number=$DIR/xvfb.number
rm -f "$number"
# Xvfb picks the first display number that is free and writes it to descriptor 3; it ends by
# itself after ten minutes if this script is cut short.
timeout 600 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" </dev/null >"$DIR/xvfb.log" 2>&1 &
xvfb=$!
demo=
cleanup() {
  [ -n "$demo" ] && kill "$demo" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$number" ] && break
  sleep 0.1
done
[ -s "$number" ] || { echo "test-demo-dialog: Xvfb did not start"; cat "$DIR/xvfb.log"; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$number")

log=$DIR/demo-dialog.log
bash scripts/demo.sh --dialog </dev/null >"$log" 2>&1 &
demo=$!

fail() {
  echo "test-demo-dialog: $1"
  echo "--- scripts/demo.sh --dialog said:"
  cat "$log"
  exit 1
}

# The dialog's window, once the demo has built, provisioned and started it; then its reading,
# which its Reading line shows within a few seconds.
window=
for _ in $(seq 1 600); do
  window=$(xdotool search --name '^Orvane start options$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$demo" 2>/dev/null || fail "the demo ended before the dialog showed"
  sleep 0.5
done
[ -n "$window" ] || fail "no dialog within five minutes"
sleep 5
import -window root "$DIR/dialog.png" 2>/dev/null || fail "no screenshot of the display"

# Esc closes it, as it closes Windows' own dialogs.
xdotool key --window "$window" Escape 2>/dev/null
for _ in $(seq 1 120); do
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$demo" 2>/dev/null && fail "the dialog did not close on Esc within a minute"
status=0
wait "$demo" || status=$?
demo=
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
grep -q '^(the dialog ended with exit status 0)$' "$log" || fail "the dialog did not end with status 0"
grep -q '^\$ talopts get$' "$log" || fail "no talopts get after the dialog"
grep -q '^Word         0x00000100  manual-logon$' "$log" || fail "the demo station does not read as provisioned"
echo "test-demo-dialog: the demo's dialog came up on display $DISPLAY, closed on Esc, and left the station as it was"
