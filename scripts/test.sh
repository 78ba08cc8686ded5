#!/usr/bin/env bash
# The test command: installs what is missing, builds both configurations and runs every suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
TAL_NATIVE_CMAKE_ARGS="-DTAL_WERROR=ON" bash scripts/build.sh

echo "== native tests (simulated platform)"
ctest --test-dir build/native -j "$(nproc)" --output-on-failure

# Further suites, each in a script of its own. The many-stations suite runs within the release's
# (test-release.sh), from the collection package of the release.
for suite in test-wine test-release test-sanitizers test-fuzz; do
  if [ -f "scripts/$suite.sh" ]; then
    echo "== $suite"
    bash "scripts/$suite.sh"
  fi
done
