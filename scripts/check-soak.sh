#!/usr/bin/env bash
# A short soak: minutes of audio through the plugin under random automation (velmora-soak),
# failing on non-finite output, memory that grows or a cost that climbs. The README gives the
# long one. Usage: bash scripts/check-soak.sh [BUILD_DIR]   (after bash scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "check-soak: no build in $build (bash scripts/test.sh makes one)" >&2
  exit 1
fi
cmake --build "$build" --target velmora-soak -j "$(nproc)" >/dev/null

"$build/tools/velmora-soak" --seconds 300 --rate 48000 --seed 1
"$build/tools/velmora-soak" --seconds 150 --rate 44100 --seed 2 --window 5
echo "check-soak: passed"
