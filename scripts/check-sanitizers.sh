#!/usr/bin/env bash
# Memory and undefined-behaviour checks:
#  1. the whole project (plugin, PFFFT, tools, tests) built with clang, AddressSanitizer and
#     UndefinedBehaviorSanitizer in build-sanitize/, and every test run there with leak checks
#     on; any sanitizer report fails its test;
#  2. a host-level render (velmora-render loading the plain plugin through lilv) under
#     valgrind memcheck, which must report no error and no leak.
# Usage: bash scripts/check-sanitizers.sh   (VELMORA_CHECK_JOBS=N limits the parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=${VELMORA_CHECK_JOBS:-$(nproc)}

bash scripts/install-deps.sh
bash scripts/apt-install.sh clang libclang-rt-14-dev llvm valgrind

# PFFFT's tarball: the plain build's copy when there is one, so it is fetched at most once.
mkdir -p build-sanitize/_deps/pffft
cp -n build/_deps/pffft/*.tgz build-sanitize/_deps/pffft/ 2>/dev/null || true

echo "check-sanitizers: building build-sanitize/ (clang, address and undefined)"
mkdir -p build-sanitize
log=build-sanitize/check-sanitizers.log
CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_SANITIZE=address,undefined -DVELMORA_BUILD_BENCHMARKS=OFF >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build build-sanitize -j "$jobs" >>"$log" 2>&1 || { tail -50 "$log"; exit 1; }

echo "check-sanitizers: every test under the sanitizers"
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
command -v llvm-symbolizer >/dev/null && export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs"
unset ASAN_OPTIONS UBSAN_OPTIONS

# The render uses the plain build (that of scripts/test.sh when it is there).
if [ ! -x build/tools/velmora-render ] || [ ! -f build/lv2/velmora.lv2/velmora.so ]; then
  echo "check-sanitizers: building build/ for the valgrind render"
  mkdir -p build
  log=build/check-sanitizers.log
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log"; exit 1; }
  cmake --build build -j "$jobs" --target velmora velmora-render >>"$log" 2>&1 || { tail -50 "$log"; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Two seconds of a sung-like tone with a NaN, an infinity and a 1e30 burst, then silence long
# enough for the plugin to idle: tracking, harmony, the voices, the input guard and the gate.
python3 - "$work/in.wav" <<'PY'
import math, struct, sys
rate, frames = 48000, 3 * 48000
samples = []
for i in range(frames):
    t = i / rate
    x = 0.4 * math.sin(2 * math.pi * 220 * t) + 0.15 * math.sin(2 * math.pi * 440 * t) if t < 2 else 0.0
    samples.append(x)
samples[30000], samples[30001], samples[50000] = float("nan"), float("inf"), 1e30
data = struct.pack("<%df" % frames, *samples)
fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
with open(sys.argv[1], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
PY
printf '0.5s economy 1\n1.0s key 9\n1.2s on4 1\n1.5s economy 0\n' >"$work/automation.txt"

echo "check-sanitizers: velmora-render under valgrind memcheck"
if ! valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
    build/tools/velmora-render "$work/in.wav" "$work/out.wav" --preset 'Minor choir' \
    --set delay2=120 --automation "$work/automation.txt" --block 300 --bundle build/lv2/velmora.lv2 \
    >"$work/valgrind.log" 2>&1; then
  cat "$work/valgrind.log"
  echo "check-sanitizers: FAIL valgrind reported errors or leaks in the render"
  exit 1
fi
[ -s "$work/out.wav" ] || { echo "check-sanitizers: FAIL the render wrote nothing"; cat "$work/valgrind.log"; exit 1; }
echo "check-sanitizers: ok, no sanitizer report in any test and no valgrind error or leak in the render"
