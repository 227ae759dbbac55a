#!/usr/bin/env bash
# Counts the instructions of one steady 128-sample block (48 kHz, 128-sample calls) exactly, on
# x86-64 with valgrind's callgrind and on AArch64 under user-mode emulation (qemu-user logging
# every executed instruction, read as it is written by velmora_count_trace), and prints them
# side by side (Markdown, as in the README): the FFT floor (one forward and four inverse
# transforms of 1280 and of 1024 points, ordered and unordered), the plugin with 0 ... 4 voices,
# normal and economy, on a steady harmonic tone and on noise, each also as × floor; and where
# the four-voice block's instructions go, stage by stage (scripts/count_instructions.py holds
# the table of functions and stages).
#
# Each job is counted in two runs of velmora_count (bench/count_blocks.cpp), one rendering K
# blocks and one 2K after the same warm-up: their difference over K is one steady block, so
# start-up, instantiation and warm-up cancel. Counts do not depend on the machine's load.
# Builds what it needs with debug information (which changes no instruction): the plugin and
# the counter natively in build-count/ and cross-built in build-count-aarch64/.
#
# Usage: bash scripts/count-instructions.sh [--ci] [count_instructions.py options...]
#   (none)  the full tables: K = 100 after 50 blocks of warm-up (minutes under emulation)
#   --ci    only the floors and four voices, K = 20 after 40 blocks, in parallel; fails when
#           the AArch64 four-voice block takes more than 2.3 × its floor (a check that the
#           counting works and nothing has grown out of bounds, not a timed test)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=()
if [ "${1:-}" = "--ci" ]; then
  shift
  mode=(--ci --blocks 20 --warm-up 40)
fi

bash scripts/install-cross-deps.sh
bash scripts/apt-install.sh valgrind
# Builds and counting runs side by side, at most six at once on a machine shared with others.
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6

native=build-count
cross=build-count-aarch64
debug=("-DCMAKE_C_FLAGS_RELEASE=-O3 -DNDEBUG -g" "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -g")
lean=(-DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_TOOLS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF)
# The PFFFT tarball of the native test build serves these builds too.
cache=()
[ -d build/_deps/pffft ] && cache=(-DVELMORA_PFFFT_CACHE_DIR="$PWD/build/_deps/pffft")

echo "count: configuring $native"
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release "${debug[@]}" "${lean[@]}" "${cache[@]}" >/dev/null
echo "count: building $native"
cmake --build "$native" -j "$jobs" --target velmora velmora_count velmora_count_trace >"$native/build.log" 2>&1 ||
  { tail -n 40 "$native/build.log"; exit 1; }
[ "${#cache[@]}" -gt 0 ] || cache=(-DVELMORA_PFFFT_CACHE_DIR="$PWD/$native/_deps/pffft")
bash scripts/cross-build.sh "$cross" "${debug[@]}" "${lean[@]}" "${cache[@]}"

echo "count: counting (${mode[*]:-full tables})"
# The counts stay in build-count/counts.pickle: scripts/count_instructions.py --load prints
# the tables from them again (after a change to its table of stages, say) without counting.
python3 scripts/count_instructions.py --native-build "$native" --cross-build "$cross" --jobs "$jobs" \
  --save "$native/counts${mode:+-ci}.pickle" "${mode[@]}" "$@"
