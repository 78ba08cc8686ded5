#!/usr/bin/env bash
# Makes the release from the Windows build (build/windows, or TAL_WINDOWS_BUILD), into
# build/release (TAL_RELEASE_DIR):
#
#   tal64-VERSION.zip             the release tree, under tal64-VERSION/: bin/ include/ lib/
#                                 sample/ docs/images/, README.md (the user's), talopts.md,
#                                 talopts.schema.json and lines.json
#   tal64-VERSION-symbols.zip     bin/*.debug, under tal64-VERSION/ as well, so that unzipping
#                                 both puts each debug file beside its binary
#   tal64-VERSION.msi             the installer of the DLL and the programs (release/tal64.wxs)
#   kalvor-orvane-VERSION.tar.gz  the Ansible collection, built by ansible-galaxy
#   SHA256SUMS                    the SHA-256 of each (sha256sum -c SHA256SUMS)
#
# The DLL, the programs and the installer are signed by scripts/sign.sh: with the certificate
# that TAL_SIGNING_CERTIFICATE names, else with the build's test certificate. Every file carries
# the time of the last commit and the archives list their files in order, so the same sources
# signed with the same key make the same files, byte for byte.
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
facts="$BUILD/installer/release.env"
[ -f "$facts" ] || { echo "$facts is missing: build the Windows configuration first" >&2; exit 1; }
# VERSION, FILE_VERSION, PRODUCT, MANUFACTURER, UPGRADE_CODE and PRODUCT_CODE, as the build set them.
# shellcheck source=/dev/null
. "$facts"
name=tal64-$VERSION

rm -rf "$OUT"
mkdir -p "$OUT/stage" "$OUT/stage-symbols" "$OUT/stage-collection"
tree="$OUT/stage/$name"
cmake --install "$BUILD" --prefix "$tree" >/dev/null
cmake --install "$BUILD" --prefix "$OUT/stage-symbols/$name" --component symbols >/dev/null
bash scripts/sign.sh "$tree"/bin/*.dll "$tree"/bin/*.exe
# The README's sizes and hashes are those of the signed files.
/usr/bin/python3 release/render_readme.py release/README.md "$tree" "$VERSION" \
  "$(bash scripts/sign.sh --signer "$tree/bin/tal64.dll")"

# The same sources, the same bytes: one time for every file (the last commit's, or the epoch
# outside a git checkout), the files in sorted order, no extra fields (-X), no folder entries
# (-D), and the time zone fixed, since zip stores local times. Tools that write the time of
# their run write this one instead (faketime holds their clock still at it).
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH=$epoch TZ=UTC
at_epoch() { faketime -f "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" "$@"; }
settle() {
  find "$1" -exec touch -h -d "@$epoch" {} +
  find "$1" -exec chmod u+w,go-w {} +
}
zip_tree() {
  local stage=$1 archive=$2
  settle "$stage"
  (cd "$stage" && find "$name" -type f | LC_ALL=C sort | zip -X -D -q -9 "$archive" -@)
}
zip_tree "$OUT/stage" "$OUT/$name.zip"
zip_tree "$OUT/stage-symbols" "$OUT/$name-symbols.zip"

# The installer, from the signed files (wixl takes the files' paths relative to where it runs).
# Then what wixl 0.101 leaves otherwise than WiX would, set in its tables:
#   - the package code: wixl makes a random one; it is made from what went into the package;
#   - the file versions: wixl leaves them empty; they are the files' own (each carries the
#     release's), so that Windows Installer replaces and repairs the files by version rather
#     than by the hashes it keeps for files without one, which are dropped.
msi="$OUT/$name.msi"
at_epoch wixl -a x64 -I "$BUILD/installer" -D SourceDir="$(realpath --relative-to=. "$tree/bin")" -o "$msi" \
  release/tal64.wxs
package_code=$(cat release/tal64.wxs "$BUILD"/installer/*.wxi "$tree"/bin/* | sha256sum | cut -d' ' -f1 |
  /usr/bin/python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.stdin.read().strip())).upper())' \
  "$UPGRADE_CODE")
at_epoch msibuild "$msi" -s "$PRODUCT $VERSION" "$MANUFACTURER" "x64;1033" "{$package_code}"
at_epoch msibuild "$msi" -q "UPDATE \`File\` SET \`Version\` = '$FILE_VERSION', \`Language\` = '1033'" -q "DROP TABLE \`MsiFileHash\`"
bash scripts/sign.sh "$msi"
touch -d "@$epoch" "$msi"

# The collection, built from a copy whose version is the release's and whose files carry its time.
collection="$OUT/stage-collection/orvane"
cp -r integrations/ansible/ansible_collections/kalvor/orvane "$collection"
sed -i "s/^version: .*/version: $VERSION/" "$collection/galaxy.yml"
settle "$collection"
at_epoch ansible-galaxy collection build "$collection" --output-path "$OUT" >/dev/null
collection_package=kalvor-orvane-$VERSION.tar.gz
[ -f "$OUT/$collection_package" ] || { echo "ansible-galaxy made no $collection_package" >&2; exit 1; }

release_files=("$name.zip" "$name-symbols.zip" "$name.msi" "$collection_package")
(cd "$OUT" && sha256sum "${release_files[@]}" >SHA256SUMS)

echo "Release $VERSION in $OUT:"
(cd "$OUT" && for file in "${release_files[@]}"; do
  printf '  %-30s %9d bytes\n' "$file" "$(stat -c %s "$file")"
done && sed 's/^/  /' SHA256SUMS)
