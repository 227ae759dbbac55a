#!/usr/bin/env bash
# Builds the libFuzzer harness (tests/fuzz, clang with address, undefined and fuzzer
# instrumentation) in build-fuzz/ and fuzzes the plugin through its LV2 interface for a
# while, starting from the committed seed corpus. Any crash, sanitizer report, allocation in
# activate or run, or non-finite output beyond the recovery bound fails the check; the input
# that did it is kept and printed.
# Usage: bash scripts/check-fuzz.sh [SECONDS]   (default 60; the README shows a long run)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${VELMORA_CHECK_JOBS:-$(nproc)}

bash scripts/install-deps.sh
bash scripts/apt-install.sh clang libclang-rt-14-dev llvm

echo "check-fuzz: building build-fuzz/"
mkdir -p build-fuzz/_deps/pffft
cp -n build/_deps/pffft/*.tgz build-fuzz/_deps/pffft/ 2>/dev/null || true  # fetched at most once
log=build-fuzz/check-fuzz.log
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_SANITIZE=address,undefined -DVELMORA_BUILD_FUZZER=ON -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_BUILD_TOOLS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build build-fuzz -j "$jobs" --target velmora_fuzz_lv2_host >>"$log" 2>&1 ||
  { tail -50 "$log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
command -v llvm-symbolizer >/dev/null && export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
echo "check-fuzz: fuzzing for $seconds s"
# New inputs go to the scratch corpus; the committed seeds are only read.
if ! build-fuzz/tests/fuzz/velmora_fuzz_lv2_host -max_total_time="$seconds" -max_len=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" tests/fuzz/corpus >"$work/log" 2>&1; then
  grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse)' "$work/log" | tail -60
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$artifact" ] || continue
    echo "check-fuzz: failing input $(basename "$artifact") (base64; replay with the harness and VELMORA_FUZZ_FRESH=1):"
    base64 -w 0 "$artifact"; echo
  done
  echo "check-fuzz: FAIL"
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
coverage=$(grep -E '^#[0-9]+' "$work/log" | tail -1 | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
echo "check-fuzz: ok, $runs inputs in $seconds s ($speed a second), coverage $coverage edges, no failure"
