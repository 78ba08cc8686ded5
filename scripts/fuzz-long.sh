#!/usr/bin/env bash
# The fuzz targets for longer: SECONDS each (default 1800), as many at a time as there are
# cores, on the corpus kept in build-fuzz/corpus from earlier runs. With --seeds, fuzz/corpus/
# (the seeds every run starts from) becomes the smallest set of inputs that covers what the old
# seeds and the new corpus cover. A crash leaves its input under build-fuzz/artifacts/: turn it into a case of the
# native suite, and keep the input under fuzz/regressions/<target>/ so every run replays it.
#
#   scripts/fuzz-long.sh [SECONDS] [--seeds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=1800
seeds=0
for argument in "$@"; do
  case "$argument" in
    --seeds) seeds=1 ;;
    *[!0-9]* | "") echo "usage: $0 [SECONDS] [--seeds]" >&2; exit 2 ;;
    *) seconds=$argument ;;
  esac
done

FUZZ_SECONDS=$seconds bash scripts/test-fuzz.sh

if [ "$seeds" = 1 ]; then
  for binary in build-fuzz/fuzz/fuzz_*; do
    target=$(basename "$binary")
    mkdir -p "fuzz/corpus/$target"
    # The smallest set of inputs that covers what the old seeds and the new corpus cover.
    merged=$(mktemp -d)
    "$binary" -set_cover_merge=1 "$merged" "fuzz/corpus/$target" "build-fuzz/corpus/$target" >/dev/null 2>&1
    rm -rf "fuzz/corpus/$target"
    chmod 755 "$merged"
    mv "$merged" "fuzz/corpus/$target"
    echo "$target: $(find "fuzz/corpus/$target" -type f | wc -l) seeds in fuzz/corpus/$target"
  done
fi
