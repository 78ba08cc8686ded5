#!/usr/bin/env bash
# The release as it is handed out. scripts/package.sh makes it from the Windows build (scripts/build.sh
# made it), then
#   - SHA256SUMS verifies the zips, the installer and the collection package;
#   - every signature verifies: the DLL, both programs and the installer (scripts/sign.sh
#     --verify, with the test root as the one trusted), and a certificate given as a real one
#     would be (a PKCS#12 file and its password) signs without the password showing;
#   - the zips unpacked pass the checks the Wine suite makes on the installed tree
#     (tests/release/check_release.py: the files, the README's table of them, lines.json,
#     stripped binaries and debug links, tal64.lib, the version resources against the header's
#     macros, the manifests) and the export and import tables of tal64.dll; the header stops a
#     32-bit build;
#   - the commands docs/release.md gives for building a caller run as written there, and the
#     README's build lines of the sample caller as written in the unpacked release; the sample,
#     built both ways, runs under Wine on provisioned stations: a change that goes through, one
#     the rules correct, and one whose lines do not fit;
#   - the installer's tables (tests/release/check_msi.py tables), and under Wine's msiexec its
#     install, repair, upgrade by a release of the next version made from the same sources, the
#     older release refused, and its removal, each checked file by file and value by value
#     (check_msi.py lifecycle);
#   - the collection package installed into a fresh folder, its default talopts the installer's,
#     and the many-stations suite run from it (scripts/test-many-stations.sh);
#   - a second run of package.sh makes the same files, byte for byte;
#   - the figures of the README and docs/release.md are the files' (check_release.py figures).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${TAL_WINDOWS_BUILD:-build/windows}
OUT=build/release
# The release is tested as the build's test certificate signs it (the figures are of those
# signatures): a real certificate is package.sh's alone.
unset TAL_SIGNING_CERTIFICATE TAL_SIGNING_PASSWORD TAL_SIGNING_ROOT
SIGNING=${TAL_TEST_SIGNING_DIR:-build/signing}
WORK=$(realpath -m build/release-test)
WINE=/usr/lib/wine/wine64
PYTHON=/usr/bin/python3
started=$SECONDS
bash scripts/package.sh --no-build
# shellcheck source=/dev/null
. "$BUILD/installer/release.env"
name=tal64-$VERSION
collection=kalvor-orvane-$VERSION.tar.gz

(cd "$OUT" && sha256sum -c SHA256SUMS)

rm -rf "$WORK"
mkdir -p "$WORK"
unpacked="$WORK/unpacked"
mkdir -p "$unpacked"
unzip -q "$OUT/$name.zip" -d "$unpacked/release"
unzip -q "$OUT/$name-symbols.zip" -d "$unpacked/symbols"
tree="$unpacked/release/$name"

echo "-- signatures"
bash scripts/sign.sh --verify "$tree"/bin/*.dll "$tree"/bin/*.exe "$OUT/$name.msi"
# A real certificate comes as a PKCS#12 file and its password: the test one made into such a file.
password="not-shown-$RANDOM$RANDOM"
openssl pkcs12 -export -inkey "$SIGNING/test-signer.key" -in "$SIGNING/test-signer.pem" \
  -out "$WORK/real.pfx" -passout "pass:$password"
cp "$BUILD/stripped/tal64.dll" "$WORK/real-signed.dll"
signing=$(TAL_SIGNING_CERTIFICATE="$WORK/real.pfx" TAL_SIGNING_PASSWORD="$password" \
  bash scripts/sign.sh "$WORK/real-signed.dll" 2>&1)
signing+=$(TAL_SIGNING_CERTIFICATE="$WORK/real.pfx" TAL_SIGNING_ROOT="$SIGNING/test-root.pem" \
  bash scripts/sign.sh --verify "$WORK/real-signed.dll" 2>&1)
echo "$signing"
if grep -qF "$password" <<<"$signing"; then echo "signing with a PKCS#12 file showed its password" >&2; exit 1; fi

echo "-- the unpacked release"
$PYTHON tests/release/check_release.py layout "$tree" "$unpacked/symbols/$name" \
  Source/opsys/op_startup/win32/tal/start_options.h "$PWD"
$PYTHON tests/release/check_release.py version "$VERSION" "$tree" "$BUILD/bin/orvsec64.dll"
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DTAL64="$tree/bin/tal64.dll" \
  -DALLOWED=tests/win32/dll_imports.txt -P tests/win32/dll_tables.cmake
# The header compiles for x64 and stops a 32-bit build with its message.
for target in x86_64-pc-windows-msvc i686-pc-windows-msvc; do
  status=0
  errors=$(clang --target=$target -ffreestanding -fsyntax-only -x c -I"$tree/include" "$tree/include/start_options.h" 2>&1) ||
    status=$?
  case "$target:$status" in
    x86_64*:0) ;;
    i686*:0) echo "start_options.h let a 32-bit build through" >&2; exit 1 ;;
    i686*) grep -q "tal64.dll is a 64-bit DLL" <<<"$errors" || { echo "$errors" >&2; exit 1; } ;;
    *) echo "$errors" >&2; exit 1 ;;
  esac
done
echo "start_options.h builds for x64 and stops a 32-bit build"

# Build lines, each run as it stands in a copy of the unpacked release: those of docs/release.md
# with the release tests' caller as app.c, and those of the release's README for its sample.
# Each made program is kept under its compiler's name.
run_build_lines() {
  local document=$1 folder=$2 program=$3 count=0
  while IFS= read -r command; do
    rm -f "$folder/$program"
    (cd "$folder" && eval "$command") || { echo "$document: failed as written: $command" >&2; exit 1; }
    [ -s "$folder/$program" ] || { echo "$document: made no $program: $command" >&2; exit 1; }
    mv "$folder/$program" "$folder/${command%% *}-$program"
    count=$((count + 1))
  done < <(sed -n '/^```sh$/,/^```$/p' "$document" | grep -E '^(x86_64-w64-mingw32-gcc|clang) ')
  [ "$count" -ge 2 ] || { echo "$document: expected its two build commands, found $count" >&2; exit 1; }
  echo "The $count build commands of $document run as written."
}
documented="$WORK/documented"
mkdir -p "$documented"
cp -r "$tree" "$documented/"
cp tests/release/caller.c "$documented/app.c"
run_build_lines docs/release.md "$documented" app.exe
station="$WORK/station"
cp -r "$tree" "$station"
run_build_lines "$tree/README.md" "$station" set_option.exe

echo "-- the sample caller under Wine"
(
export WINEPREFIX="$WORK/sample-prefix" HOME="$WORK/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME"
cp "$tree/bin/tal64.dll" "$BUILD/bin/orvsec64.dll" "$station/"
# Runs the sample on a station provisioned to WORD; checks its exit status, that it printed
# EXPECTED, and that every line it printed of the library's is one of lines.json.
sample() {
  local program=$1 word=$2 expected_status=$3 expected=$4 output status=0
  shift 4
  bash scripts/provision-station.sh "$WINEPREFIX" --word "$word" >/dev/null
  output=$("$WINE" "$station/$program" "$@" </dev/null 2>&1) || status=$?
  output=${output//$'\r'/}
  if [ "$status" != "$expected_status" ] || ! grep -qF -- "$expected" <<<"$output"; then
    echo "$output" >&2
    echo "$program $* on $word: status $status, expected $expected_status and \"$expected\"" >&2
    exit 1
  fi
  sed -n 's/^  line: //p' <<<"$output" | $PYTHON -c '
import json, sys
lines = {line["text"] for line in json.load(open(sys.argv[1]))["lines"]}
marker = "   [about one service, policy or the menu folder]"
for printed in sys.stdin.read().splitlines():
    text = printed[:-len(marker)] + "\t\n" if printed.endswith(marker) else printed + "\n"
    if text not in lines:
        sys.exit("not a line of lines.json: %r" % text)' "$tree/lines.json"
}
for program in x86_64-w64-mingw32-gcc-set_option.exe clang-set_option.exe; do
  sample "$program" 0x003 0 "Option 0x00000100 reads on." 0x100 on
  sample "$program" 0x103 1 "line: Restricted desktop disabled (not used with manual logon)" 0x200 on
  sample "$program" 0x103 1 "lines were lost" 0x200 on 20
done
"$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
)
echo "The sample caller, built both ways, handles a change, a correction and lost lines"

echo "-- the installer"
$PYTHON tests/release/check_msi.py tables "$OUT/$name.msi" "$tree" "$UPGRADE_CODE"
# The next release: the same sources with only the version raised, packaged the same way.
next=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<<"$VERSION")
upgrade_build="$WORK/next/windows"
cmake -S . -B "$upgrade_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DTAL_VERSION="$next" >/dev/null
cmake --build "$upgrade_build" -j "$(nproc)" >/dev/null
TAL_WINDOWS_BUILD="$upgrade_build" TAL_RELEASE_DIR="$WORK/next/release" bash scripts/package.sh --no-build >/dev/null
$PYTHON tests/release/check_msi.py lifecycle "$WORK/msi" "$OUT/$name.msi" "$tree" \
  "$WORK/next/release/tal64-$next.msi" "$WORK/next/release/stage/tal64-$next"

echo "-- the collection package"
collections="$WORK/collections"
ANSIBLE_COLLECTIONS_PATH="$collections" ansible-galaxy collection install --no-deps -p "$collections" \
  "$OUT/$collection" >/dev/null
$PYTHON - "$collections" "$VERSION" <<'EOF'
import ast, json, sys
collection = sys.argv[1] + "/ansible_collections/kalvor/orvane"
manifest = json.load(open(collection + "/MANIFEST.json"))
installed = manifest["collection_info"]["version"]
if installed != sys.argv[2]:
    sys.exit("the collection package is version %s, the release %s" % (installed, sys.argv[2]))
# The plugin's default, read from its source: importing it needs Ansible's own loader.
plugin = ast.parse(open(collection + "/plugins/action/start_options.py").read())
default = next(node.value.value for node in plugin.body if isinstance(node, ast.Assign)
               and any(getattr(target, "id", None) == "DEFAULT_TALOPTS" for target in node.targets))
if default != r"C:\Program Files\Kalvor\Orvane\talopts.exe":
    sys.exit("the collection looks for talopts at %s, not where the installer puts it" % default)
print("kalvor.orvane %s installed; it runs the installer's talopts.exe unless told otherwise" % installed)
EOF
TAL_ANSIBLE_COLLECTIONS="$collections" bash scripts/test-many-stations.sh

echo "-- the same files again"
TAL_RELEASE_DIR="$WORK/again" bash scripts/package.sh --no-build >/dev/null
for file in "$name.zip" "$name-symbols.zip" "$name.msi" "$collection"; do
  cmp "$OUT/$file" "$WORK/again/$file" || { echo "$file differs on a second run" >&2; exit 1; }
done
echo "The same zips, installer and collection package on a second run."

echo "-- figures"
figures=(tests/release/check_release.py figures "$OUT" "$tree" "$unpacked/symbols/$name" "$BUILD" README.md docs/release.md)
$PYTHON "${figures[@]}" || { echo "To put the figures measured in place: $PYTHON ${figures[*]} --write" >&2; exit 1; }
echo "test-release: done in $((SECONDS - started)) s"
