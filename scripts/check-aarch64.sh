#!/usr/bin/env bash
# The arm64 build under user-mode emulation: cross-builds everything, runs the unit and host
# tests through qemu (the golden renders among them, so the arm64 bits must equal the stored
# x86-64 ones), checks that PFFFT and the four-lane forms use NEON, and renders a recording with
# the arm64 velmora-render, which must match the native one bit for bit.
#
# Emulation is some ten times slower than the machine, so by default the long stress suites
# are left out: they repeat processor-independent logic (special control values, very long
# runs, bursts of bad input, many instances, thousands of activations, two-octave scale
# sweeps, the panel opened and closed a thousand times) that the native build runs in full;
# the golden renders pin the arm64 arithmetic.
# VELMORA_AARCH64_TESTS=all runs every test.
#
# Usage: bash scripts/check-aarch64.sh   (reuses build-aarch64/ and, when present, build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-aarch64
long_suites='^(Ports/SpecialControlValue|RunLength|Bursts/[A-Za-z]+|ManyInstances|Reactivation|HarmonyAcceptance/ScaleAcceptance|PanelOpenClose)\.'
exclude=(-E "$long_suites")
[ "${VELMORA_AARCH64_TESTS:-}" = all ] && exclude=()

bash scripts/cross-build.sh "$build"
echo "check-aarch64: running the tests under emulation${exclude:+ (without the long stress suites)}"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "${exclude[@]}" >"$build/ctest.log" 2>&1 ||
  { grep -v '^ *Start ' "$build/ctest.log" | tail -n 60; exit 1; }
grep -E '^Total Test time|tests passed' "$build/ctest.log" | sed 's/^/check-aarch64: /'

# Vector paths: PFFFT's NEON arithmetic is plain multiplies and adds, as its SSE path is (a
# fused vector multiply-add there would change the spectra's last bits); the four-lane sine,
# cosine and arctangent (in the peak pass and the resynthesis) are fused NEON operations.
disassembly=$(mktemp)
trap 'rm -f "$disassembly"' EXIT
aarch64-linux-gnu-objdump -d --no-show-raw-insn "$build/lv2/velmora.lv2/velmora.so" >"$disassembly"
count() {  # $1 function-name pattern, $2 instruction pattern
  awk -v fn="$1" -v ins="$2" '/^[0-9a-f]+ <.*>:$/ {inside = ($2 ~ fn)} inside && $0 ~ ins {n++} END {print n + 0}' "$disassembly"
}
failures=0
neon_pffft=$(count '^<(pass|rad)[fb][2-5]_ps>:$' '\tf(mul|add|sub)\tv[0-9]+\.4s')
fused_pffft=$(count '^<(pass|rad)[fb][2-5]_ps|^<pffft_|^<rfft' '\tf(n?ml[as]|n?madd|n?msub)\t')
neon_lanes=$(count '^<_ZN?K?7velmora' '\tfmla\tv[0-9]+\.4s')
echo "check-aarch64: PFFFT butterflies: $neon_pffft NEON multiplies and adds, $fused_pffft fused operations"
echo "check-aarch64: Velmora's own code: $neon_lanes fused NEON multiply-adds"
[ "$neon_pffft" -gt 0 ] || { echo "check-aarch64: FAIL PFFFT was built without its NEON path"; failures=$((failures + 1)); }
[ "$fused_pffft" -eq 0 ] || { echo "check-aarch64: FAIL PFFFT contains fused operations"; failures=$((failures + 1)); }
[ "$neon_lanes" -gt 0 ] || { echo "check-aarch64: FAIL the four-lane forms are not NEON"; failures=$((failures + 1)); }

# The arm64 command-line host against the native one, on the recording the goldens use.
recording=/usr/share/sounds/alsa/Front_Center.wav
if [ -x build/tools/velmora-render ] && [ -f "$recording" ]; then
  work=$(mktemp -d)
  trap 'rm -f "$disassembly"; rm -rf "$work"' EXIT
  settings=(--set on3=1 --set on4=1 --set key=4 --set scale=2 --set just=1 --set delay2=80)
  build/tools/velmora-render "$recording" "$work/native.wav" "${settings[@]}" >/dev/null
  qemu-aarch64 -L / "$build/tools/velmora-render" "$recording" "$work/arm64.wav" \
    --bundle "$build/lv2/velmora.lv2" "${settings[@]}" >/dev/null
  if build/tools/velmora-compare "$work/native.wav" "$work/arm64.wav"; then
    echo "check-aarch64: the arm64 velmora-render renders the recording bit for bit as the native one"
  else
    echo "check-aarch64: FAIL the arm64 render of the recording differs from the native one"
    failures=$((failures + 1))
  fi
else
  echo "check-aarch64: no native build in build/ (bash scripts/test.sh): native comparison skipped"
fi
[ "$failures" -eq 0 ] || exit 1
echo "check-aarch64: all checks passed"
