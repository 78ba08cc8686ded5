#!/usr/bin/env bash
# The release as it is handed out: scripts/package.sh makes the zips from the Windows build
# (scripts/build.sh made it), then
#   - SHA256SUMS verifies both zips;
#   - the zips unpacked pass the checks the Wine suite makes on the installed tree
#     (tests/release/check_release.py: the files, stripped binaries and debug links, tal64.lib,
#     the version resources and the manifest) and the export and import tables of tal64.dll;
#   - the commands docs/release.md gives for building a caller run as written there;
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

# The build commands of docs/release.md, each run as it stands in the unpacked release, with the
# release tests' caller as app.c.
documented="$unpacked/documented"
mkdir -p "$documented"
cp -r "$unpacked/release/$name" "$documented/"
cp tests/release/caller.c "$documented/app.c"
commands=0
while IFS= read -r command; do
  rm -f "$documented/app.exe"
  (cd "$documented" && eval "$command") || { echo "docs/release.md: failed as written: $command" >&2; exit 1; }
  [ -s "$documented/app.exe" ] || { echo "docs/release.md: made no app.exe: $command" >&2; exit 1; }
  commands=$((commands + 1))
done < <(sed -n '/^```sh$/,/^```$/p' docs/release.md | grep -E '^(x86_64-w64-mingw32-gcc|clang) ')
[ "$commands" -ge 2 ] || { echo "docs/release.md: expected its two build commands, found $commands" >&2; exit 1; }
echo "The $commands build commands of docs/release.md run as written."

cp "$OUT/$name.zip" "$OUT/$name-symbols.zip" "$unpacked/"
TAL_RELEASE_DIR="$unpacked/again" bash scripts/package.sh --no-build >/dev/null
for zip in "$name.zip" "$name-symbols.zip"; do
  cmp "$unpacked/$zip" "$unpacked/again/$zip" || { echo "$zip differs on a second run" >&2; exit 1; }
done
echo "The same zips on a second run."
