#!/usr/bin/env bash
# The release as it is handed out: scripts/package.sh makes the zips from the Windows build
# (scripts/build.sh made it), then
#   - SHA256SUMS verifies both zips;
#   - the zips unpacked pass the checks the Wine suite makes on the installed tree
#     (tests/release/check_release.py: the files, stripped binaries and debug links, tal64.lib,
#     the version resources and the manifest) and the export and import tables of tal64.dll;
#   - a second run of package.sh makes the same zips, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${TAL_WINDOWS_BUILD:-build/windows}
OUT=build/release
bash scripts/package.sh --no-build
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
name=tal64-$version

(cd "$OUT" && sha256sum -c SHA256SUMS)

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$OUT/$name.zip" -d "$unpacked/release"
unzip -q "$OUT/$name-symbols.zip" -d "$unpacked/symbols"
/usr/bin/python3 tests/release/check_release.py layout "$unpacked/release/$name" "$unpacked/symbols/$name" \
  Source/opsys/op_startup/win32/tal/start_options.h "$PWD"
/usr/bin/python3 tests/release/check_release.py version "$version" "$unpacked/release/$name" "$BUILD/bin/orvsec64.dll"
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DTAL64="$unpacked/release/$name/bin/tal64.dll" \
  -DALLOWED=tests/win32/dll_imports.txt -P tests/win32/dll_tables.cmake

cp "$OUT/$name.zip" "$OUT/$name-symbols.zip" "$unpacked/"
TAL_RELEASE_DIR="$unpacked/again" bash scripts/package.sh --no-build >/dev/null
for zip in "$name.zip" "$name-symbols.zip"; do
  cmp "$unpacked/$zip" "$unpacked/again/$zip" || { echo "$zip differs on a second run" >&2; exit 1; }
done
echo "The same zips on a second run."
