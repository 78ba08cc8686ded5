#!/bin/sh
# A screenshot of the X display in DISPLAY, with ImageMagick, for the dialog's test program:
#   screenshot.sh SCREEN_PPM [CROP_PNG GEOMETRY]
# SCREEN_PPM is the whole screen as a binary PPM (P6), which the test reads; CROP_PNG the part
# GEOMETRY names (WIDTHxHEIGHT+X+Y), without time stamps or other metadata. Wine does not wait
# for a Unix program, so each file appears whole, by a rename, SCREEN_PPM last; a failure
# leaves SCREEN_PPM.failed with what went wrong instead.
set -eu
screen=$1
shot=$screen.part.png
fail() {
  echo "$1" >"$screen.failed.part"
  mv "$screen.failed.part" "$screen.failed"
  exit 1
}
rm -f "$screen" "$screen.failed"
/usr/bin/import -window root "$shot" 2>"$screen.log" || fail "import -window root: $(cat "$screen.log")"
if [ $# -ge 3 ]; then
  /usr/bin/convert "$shot" -crop "$3" +repage -strip "$2.part.png" 2>"$screen.log" || fail "convert -crop: $(cat "$screen.log")"
  mv "$2.part.png" "$2"
fi
/usr/bin/convert "$shot" "ppm:$screen.part" 2>"$screen.log" || fail "convert to PPM: $(cat "$screen.log")"
rm -f "$shot" "$screen.log"
mv "$screen.part" "$screen"
