#!/bin/sh
# Runs the dialog's test program at a size of the display's: Wine's "LogPixels" under
# HKCU\Control Panel\Desktop of the prefix set to DPI while it runs, and put back to 96 (Windows'
# own, and that of a fresh prefix) whatever happened. Every process Wine starts meanwhile, the test
# program and the dialog included, reads it as it starts.
#   at_dpi.sh DPI EXE [ARG...]
set -u
: "${WINE:?}"
dpi=$1
shift
display_sh="$(dirname "$0")/../../../../tests/win32/display.sh"
logpixels() {
  sh "$display_sh" run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
# The prefix's processes end with the wine server, its virtual desktop among them, which would
# otherwise keep the size it started at for every window that opens in it.
restart() {
  "$(dirname "$WINE")/wineserver" -k >/dev/null 2>&1 || true
  "$(dirname "$WINE")/wineserver" -w >/dev/null 2>&1 || true
}
logpixels "$dpi" || { echo "at_dpi.sh: cannot set LogPixels to $dpi" >&2; exit 1; }
restart
status=0
TALGUI_DPI=$dpi sh "$display_sh" run "$@" || status=$?
logpixels 96 || { echo "at_dpi.sh: cannot set LogPixels back to 96" >&2; [ "$status" -ne 0 ] || status=1; }
restart
exit "$status"
