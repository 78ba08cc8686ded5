#!/bin/sh
# Provisions the Wine prefix as a station that reads WORD, then runs one caller built from the
# release tree (tests/release/build_callers.cmake) in its station folder:
#   run_caller.sh PROVISION_EXE CALLER_EXE WORD
# CTest passes the Wine fixture's environment (tests/win32/wine.cmake).
set -eu
wine_sh="$(dirname "$0")/../win32/wine.sh"
sh "$wine_sh" run "$1" --word "$3"
sh "$wine_sh" run "$2" "$3"
