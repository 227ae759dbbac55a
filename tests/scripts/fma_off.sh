#!/usr/bin/env bash
# Builds the plugin a second time without the processor's fused multiply-add instructions
# and checks that it renders exactly what the main build renders: every fused operation is
# std::fma, which the C library computes with the same single rounding.
#
# Usage: fma_off.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if ! grep -q '^VELMORA_ENABLE_FMA:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "fma_off: the main build already runs without FMA instructions; nothing to compare"
  exit 0
fi
python=/usr/bin/python3
[ -x "$python" ] || python=python3
pffft=$(ls -d "$build"/_deps/pffft/unpacked/package/src 2>/dev/null || true)
other="$build/fma-off"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "fma_off: building $other"
cmake -S "$source" -B "$other" -DCMAKE_BUILD_TYPE=Release -DVELMORA_ENABLE_FMA=OFF \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF ${pffft:+-DVELMORA_PFFFT_SOURCE_DIR="$pffft"} >/dev/null
cmake --build "$other" -j "$(nproc)" --target velmora velmora-render >/dev/null
if objdump -d "$other/lv2/velmora.lv2/velmora.so" | grep -q -E '\svfmadd|\svfmsub|\svfnmadd'; then
  echo "fma_off: the build without FMA still contains FMA instructions"
  exit 1
fi

# Three harmonic notes, one out of the key, so tracking, harmony and just intonation all run.
"$python" - "$work/in.wav" <<'PY'
import math, struct, sys
rate = 48000
notes = [220.0, 277.18, 329.63]
samples = []
for n in range(int(rate * 1.5)):
    t = n / rate
    f0 = notes[min(int(t / 0.5), 2)]
    samples.append(sum(0.25 / k * math.sin(2 * math.pi * f0 * k * t) for k in range(1, 7)))
data = struct.pack("<%df" % len(samples), *samples)
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + \
    struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32) + b"data" + struct.pack("<I", len(data))
open(sys.argv[1], "wb").write(header + data)
PY

for mode in "just=0 economy=0" "just=1 economy=1"; do
  args=(--set on4=1 --set key=9 --set scale=1)
  for s in $mode; do args+=(--set "$s"); done
  "$build/tools/velmora-render" "$work/in.wav" "$work/fma.wav" --bundle "$build/lv2/velmora.lv2" "${args[@]}" 2>/dev/null
  "$other/tools/velmora-render" "$work/in.wav" "$work/plain.wav" --bundle "$other/lv2/velmora.lv2" "${args[@]}" 2>/dev/null
  "$build/tools/velmora-compare" "$work/fma.wav" "$work/plain.wav"
  echo "fma_off: $mode identical"
done
