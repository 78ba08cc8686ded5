#!/bin/sh
# xdotool on the X display in DISPLAY, for the dialog's test program: a person's mouse and keys.
#   xdo.sh DONE ARG...
# Runs xdotool ARG... and then writes its exit status into DONE: Wine does not wait for a Unix
# program, so the file appears, whole, by a rename, once xdotool has ended.
set -u
done=$1
shift
status=0
/usr/bin/xdotool "$@" >"$done.log" 2>&1 || status=$?
echo "$status" >"$done.part"
mv "$done.part" "$done"
