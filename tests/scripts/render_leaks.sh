#!/usr/bin/env bash
# velmora-render under valgrind on each way out, the error exits above all: every exit must
# leave no memory in use (lilv's world, nodes and states, the instance and the sound files all
# released on unwinding) and no memory error. Skipped (exit 77) where valgrind is missing.
#
# Usage: render_leaks.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
if ! command -v valgrind >/dev/null; then
  echo "render_leaks: skipped: valgrind is not installed (bash scripts/check-render-leaks.sh installs it)"
  exit 77
fi
. "$(dirname "$0")/lib/checks.sh" render_leaks "$1" "$2"
cd "$work"

# 0.1 s of a tone (a render under valgrind is slow), an empty file and a text file.
"$python" - <<'PY'
import math, struct
rate = 48000
x = [0.3 * math.sin(2 * math.pi * 220 * n / rate) for n in range(rate // 10)]
data = struct.pack("<%df" % len(x), *x)
fmt = struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32)
open("in.wav", "wb").write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + fmt +
                           b"data" + struct.pack("<I", len(data)) + data)
PY
: > empty.wav
echo "not a sound file" > text.wav
mkdir empty-dir other.lv2
printf '<urn:velmora-test:other> a <http://lv2plug.in/ns/lv2core#Plugin> .\n' > other.lv2/manifest.ttl
printf '10 dry -3\n1.5x dry -3\n20 bogus 1\n30 key H\n' > bad.txt
printf '0.05s key A\n' > good.txt
[ -c /dev/full ] && ln -s /dev/full full.wav

# name | expected exit | arguments
cases=(
  "render with automation|0|in.wav out.wav --automation good.txt --set on4=on"
  "render to MPEG|0|in.wav out.mp3"
  "render to Opus|0|in.wav out.opus"
  "list controls|0|--list-controls"
  "list presets|0|--list-presets"
  "unknown symbol|1|in.wav out.wav --set bogus=1"
  "unknown label|1|in.wav out.wav --set key=H"
  "unknown preset|1|in.wav out.wav --preset nope"
  "value after a preset|1|in.wav out.wav --preset Minor_choir --set dry=99"
  "bad automation lines|1|in.wav out.wav --automation bad.txt"
  "not a bundle|1|in.wav out.wav --bundle empty-dir"
  "plugin not in bundle|1|in.wav out.wav --bundle other.lv2"
  "plugin not in bundle, listing|1|--list-controls --bundle other.lv2"
  "empty input|1|empty.wav out.wav"
  "unreadable input|1|text.wav out.wav"
  "unknown format|2|in.wav out.xyz"
  "command-line mistake|2|in.wav out.wav --block 0"
)
[ -e full.wav ] && cases+=("write fails after the render|1|in.wav full.wav")

for row in "${cases[@]}"; do
  IFS='|' read -r name code args <<<"$row"
  read -r -a argv <<<"$args"
  argv=("${argv[@]//Minor_choir/Minor choir}")
  set +e
  valgrind -q --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --error-exitcode=99 \
    "$render" "${argv[@]}" >/dev/null 2>log.txt
  got=$?
  set -e
  if [ "$got" -eq "$code" ] && ! grep -q '^==[0-9]*==' log.txt; then
    echo "render_leaks: ok   $name: exit $got, nothing in use, no error"
  else
    echo "render_leaks: FAIL $name: exit $got (expected $code)"; grep '^==' log.txt | head -20
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then echo "render_leaks: $failures exit(s) failed"; exit 1; fi
echo "render_leaks: every exit releases everything"
