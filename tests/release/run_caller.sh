#!/bin/sh
# Provisions the Wine prefix as a station that reads WORD, then runs one caller built from the
# release tree (tests/release/build_callers.cmake), with the arguments after WORD (a caller that
# loads tal64.dll gets the DLL's Linux path, here made the Windows path of Wine's drive Z:):
#   run_caller.sh PROVISION_EXE CALLER_EXE WORD [TAL64_DLL]
# CTest passes the Wine fixture's environment (tests/win32/wine.cmake).
set -eu
wine_sh="$(dirname "$0")/../win32/wine.sh"
sh "$wine_sh" run "$1" --word "$3"
if [ $# -ge 4 ]; then
  sh "$wine_sh" run "$2" "$3" "Z:$(printf '%s' "$4" | tr / '\\')"
else
  sh "$wine_sh" run "$2" "$3"
fi
