#!/usr/bin/env bash
# The many-stations suite: the Ansible collection kalvor.orvane run by Debian's ansible-playbook
# on Wine stations (one prefix and one wine server each, forks for all of them), its
# documentation through ansible-doc, Debian's ansible-lint on it and on the plays of its README,
# the action plugin's own logic, and the startup-script pair run twice by Wine's cmd.exe. Needs
# the Windows build (scripts/build.sh) and the packages of scripts/deps.sh. Every wine server it
# started is stopped at the end, whatever failed.
#
# The collection runs as installed from its package: from the folder that TAL_ANSIBLE_COLLECTIONS
# names (scripts/test-release.sh installs the release's package there), else from a package that
# ansible-galaxy builds from the sources and installs into the suite's work folder.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=$(realpath -m "${TAL_WINDOWS_BUILD:-build/windows}")
if [ ! -f "$BUILD/bin/talopts.exe" ] || [ ! -f "$BUILD/bin/provision.exe" ]; then
  echo "No Windows build in $BUILD: run scripts/build.sh first." >&2
  exit 1
fi
# Debian's Python, which has Debian's ansible.
PYTHON=/usr/bin/python3
export TAL_WINDOWS_BUILD=$BUILD
export STATIONS_WORK=$(realpath -m "${STATIONS_WORK:-build/many-stations}")
mkdir -p "$STATIONS_WORK"
# Every wine server a run started, also one that an interrupted run left, is stopped at the end.
STATIONS=$PWD/integrations/ansible/tests/stations.py
trap '"$PYTHON" "$STATIONS" stop "$STATIONS_WORK" </dev/null || true' EXIT

if [ -z "${TAL_ANSIBLE_COLLECTIONS:-}" ]; then
  rm -rf "$STATIONS_WORK/collection-package" "$STATIONS_WORK/collections"
  ansible-galaxy collection build integrations/ansible/ansible_collections/kalvor/orvane \
    --output-path "$STATIONS_WORK/collection-package" </dev/null >/dev/null
  # --no-deps: what the collection depends on comes with Debian's ansible; there is no network.
  ANSIBLE_COLLECTIONS_PATH="$STATIONS_WORK/collections" ansible-galaxy collection install --no-deps -p "$STATIONS_WORK/collections" \
    "$STATIONS_WORK"/collection-package/kalvor-orvane-*.tar.gz </dev/null >/dev/null
  export TAL_ANSIBLE_COLLECTIONS=$STATIONS_WORK/collections
fi
echo "-- the collection installed in $TAL_ANSIBLE_COLLECTIONS"

echo "-- ansible-doc kalvor.orvane.start_options"
doc=$(ANSIBLE_COLLECTIONS_PATH=$TAL_ANSIBLE_COLLECTIONS ansible-doc kalvor.orvane.start_options </dev/null)
for part in "KALVOR.ORVANE.START_OPTIONS" "restricted_desktop" "talopts_command" "ATTRIBUTES" "check_mode:" \
    "diff_mode:" "platforms:" "REQUIREMENTS" "EXAMPLES" "RETURN VALUES"; do
  if ! grep -q -- "$part" <<<"$doc"; then
    echo "ansible-doc shows no '$part':" >&2
    echo "$doc" >&2
    exit 1
  fi
done
echo "shows the module's options, attributes, requirements, examples and return values"

echo "-- Debian's ansible-lint, offline with the production profile, on the collection and the plays of its README"
"$PYTHON" integrations/ansible/tests/lint.py "$STATIONS_WORK" </dev/null

echo "-- the collection on Wine stations, and the startup scripts"
cd integrations/ansible/tests
timeout -k 10 1200 "$PYTHON" run.py </dev/null
