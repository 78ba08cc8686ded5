#!/usr/bin/env bash
# The main job: installs what is missing, builds everything and shows what was built.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh
echo "Built:"
find build/windows build/native -maxdepth 3 -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.a' \) \
  -newer CMakeLists.txt | sort | sed 's/^/  /'
