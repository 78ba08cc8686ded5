#!/usr/bin/env bash
# Makes the release: builds the Windows configuration (build/windows, or TAL_WINDOWS_BUILD),
# installs it into build/release/tal64-VERSION, and zips that tree and the debug files:
#
#   build/release/tal64-VERSION.zip          bin/ include/ lib/ docs/images/ README.md talopts.md
#                                            talopts.schema.json, under tal64-VERSION/
#   build/release/tal64-VERSION-symbols.zip  bin/*.debug, under tal64-VERSION/ as well, so that
#                                            unzipping both puts each debug file beside its binary
#   build/release/SHA256SUMS                 the SHA-256 of both zips (sha256sum -c SHA256SUMS)
#
# Every file in the zips carries the time of the last commit and the zips list their files in
# order, so the same sources make the same zips, byte for byte.
#
#   scripts/package.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${TAL_WINDOWS_BUILD:-build/windows}
OUT=$(realpath -m "${TAL_RELEASE_DIR:-build/release}")
JOBS=${TAL_JOBS:-$(nproc)}

build=1
for argument in "$@"; do
  case "$argument" in
    --no-build) build=0 ;;
    *) echo "usage: $0 [--no-build]" >&2; exit 2 ;;
  esac
done

if [ "$build" = 1 ]; then
  cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "$JOBS" >/dev/null
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }
name=tal64-$version

rm -rf "$OUT"
mkdir -p "$OUT/stage" "$OUT/stage-symbols"
cmake --install "$BUILD" --prefix "$OUT/stage/$name" >/dev/null
cmake --install "$BUILD" --prefix "$OUT/stage-symbols/$name" --component symbols >/dev/null

# The same sources, the same bytes: one time for every file (the last commit's, or the epoch
# outside a git checkout), the files in sorted order, no extra fields (-X), no folder entries
# (-D), and the time zone fixed, since zip stores local times.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export TZ=UTC
zip_tree() {
  local stage=$1 archive=$2
  find "$stage" -exec touch -h -d "@$epoch" {} +
  find "$stage" -exec chmod u+w,go-w {} +
  (cd "$stage" && find "$name" -type f | LC_ALL=C sort | zip -X -D -q -9 "$archive" -@)
}
zip_tree "$OUT/stage" "$OUT/$name.zip"
zip_tree "$OUT/stage-symbols" "$OUT/$name-symbols.zip"
(cd "$OUT" && sha256sum "$name.zip" "$name-symbols.zip" >SHA256SUMS)

echo "Release $version in $OUT:"
(cd "$OUT" && for file in "$name.zip" "$name-symbols.zip"; do
  printf '  %-28s %9d bytes\n' "$file" "$(stat -c %s "$file")"
done && sed 's/^/  /' SHA256SUMS)
