#!/usr/bin/env bash
# velmora-render from the command line: its errors (exit code, one line naming the problem,
# no output file), a normal render, stereo mixing, block-size invariance, presets and
# sample-exact automation.
#
# Usage: render_cli.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
render="$build/tools/velmora-render"
compare="$build/tools/velmora-compare"
uri=https://velmora.audio/plugins/velmora
python=/usr/bin/python3
[ -x "$python" ] || python=python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "render_cli: FAIL $*"; failures=$((failures + 1)); }
pass() { echo "render_cli: ok   $*"; }

# A 1 s harmonic tone at 48 kHz as mono float WAV, and the same tone on both channels of a
# stereo file, whose mono mix is therefore the mono file exactly.
"$python" - <<'EOF'
import math, struct
rate = 48000
x = [0.25 * math.sin(2 * math.pi * 220 * n / rate) + 0.1 * math.sin(2 * math.pi * 660 * n / rate + 0.3)
     for n in range(rate)]
def wav(path, channels, frames):
    data = struct.pack("<%df" % len(frames), *frames)
    fmt = struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    open(path, "wb").write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + fmt +
                          b"data" + struct.pack("<I", len(data)) + data)
wav("mono.wav", 1, x)
wav("stereo.wav", 2, [s for v in x for s in (v, v)])
EOF
echo "not a sound file" > text.wav
ln -s mono.wav link.wav
ln mono.wav hardlink.wav
mkdir empty-dir

# A bundle of some other plugin: the plugin is not in it.
mkdir other.lv2
cat > other.lv2/manifest.ttl <<'EOF'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
<urn:velmora-test:other> a lv2:Plugin ; lv2:binary <other.so> .
EOF

# A copy of the built bundle with one extra preset of known values.
cp -r "$build/lv2/velmora.lv2" fixture.lv2
cat >> fixture.lv2/manifest.ttl <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:velmora-test:lift> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:seeAlso <test-preset.ttl> .
EOF
cat > fixture.lv2/test-preset.ttl <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:velmora-test:lift> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:label "Test Lift" ;
  lv2:port [ lv2:symbol "dry" ; pset:value -20.0 ] , [ lv2:symbol "key" ; pset:value 3 ] .
EOF

printf '100 tempo 90\n7 wet1\n' > bad-line.txt
printf '1.5x dry -3\n' > bad-time.txt
printf '# ok\n10 bogus 1\n' > bad-symbol.txt
printf '10 dry 99\n' > bad-range.txt

# Error cases: name | expected exit | text the message must contain | arguments.
# Every error is exactly one line; runtime errors exit 1, command-line mistakes 2.
error_cases=(
  "missing input|1|cannot read input missing.wav|missing.wav out.wav"
  "unreadable input|1|cannot read input text.wav|text.wav out.wav"
  "unknown symbol|1|unknown control symbol 'bogus'; valid symbols: key scale interval1|mono.wav out.wav --set bogus=1"
  "symbol list is complete|1|wet4 pan4 just dry economy tempo|mono.wav out.wav --set bogus=1"
  "audio port is no control|1|unknown control symbol 'in'|mono.wav out.wav --set in=1"
  "out of range high|1|value 400 for tempo is out of range; its range is 40 to 300|mono.wav out.wav --set tempo=400"
  "out of range low|1|value -61 for wet2 is out of range; its range is -60 to 12|mono.wav out.wav --set wet2=-61"
  "not a number|1|value 'high' for dry is not a number|mono.wav out.wav --set dry=high"
  "unknown preset|1|unknown preset 'No Such Preset'|mono.wav out.wav --preset No_Such_Preset"
  "unknown preset lists presets|1|'Test Lift'|mono.wav out.wav --bundle fixture.lv2 --preset nope"
  "output is input|1|is the input file; refusing to overwrite it|mono.wav mono.wav"
  "output is a symlink to input|1|is the input file|mono.wav link.wav"
  "output is a hard link to input|1|is the input file|mono.wav hardlink.wav"
  "not a bundle|1|not found: empty-dir is not an LV2 bundle|mono.wav out.wav --bundle empty-dir"
  "plugin not in bundle|1|plugin $uri not found; looked in the bundle other.lv2|mono.wav out.wav --bundle other.lv2"
  "automation line|1|bad-line.txt:2: expected 'TIME SYMBOL VALUE'|mono.wav out.wav --automation bad-line.txt"
  "automation time|1|bad-time.txt:1: time '1.5x'|mono.wav out.wav --automation bad-time.txt"
  "automation symbol|1|unknown control symbol 'bogus'|mono.wav out.wav --automation bad-symbol.txt"
  "automation range|1|value 99 for dry is out of range|mono.wav out.wav --automation bad-range.txt"
  "missing automation|1|cannot read automation file nofile.txt|mono.wav out.wav --automation nofile.txt"
  "block zero|2|--block needs a whole number|mono.wav out.wav --block 0"
  "block not a number|2|--block needs a whole number|mono.wav out.wav --block 12x"
  "unknown option|2|unknown option --fast|mono.wav out.wav --fast"
  "one file only|2|needs an input and an output file|mono.wav"
)
sum_before=$(cksum < mono.wav)
for row in "${error_cases[@]}"; do
  IFS='|' read -r name code text args <<<"$row"
  rm -f out.wav
  read -r -a argv <<<"$args"
  # Arguments split on spaces; a preset name with spaces is written with underscores.
  argv=("${argv[@]//No_Such_Preset/No Such Preset}")
  set +e; "$render" "${argv[@]}" 2>err.txt >/dev/null; got=$?; set -e
  lines=$(wc -l < err.txt)
  if [ "$got" -ne "$code" ]; then fail "$name: exit $got, expected $code"
  elif ! grep -qF -- "$text" err.txt; then fail "$name: message lacks '$text': $(head -3 err.txt)"
  elif [ "$lines" -ne 1 ]; then fail "$name: $lines lines on stderr: $(cat err.txt)"
  elif [ -e out.wav ]; then fail "$name: wrote an output file"
  else pass "$name"; fi
done
[ "$(cksum < mono.wav)" = "$sum_before" ] && pass "the input is untouched" || fail "the input was changed"

# A normal render: quiet off a terminal, stereo float at the input's rate and length.
if "$render" mono.wav plain.wav 2>err.txt && [ ! -s err.txt ]; then pass "normal render is quiet"
else fail "normal render: $(cat err.txt)"; fi
# The output runs on by the voices' lag (one 1280-sample frame, no voice is delayed) and one
# frame more, 2560 samples in all.
"$python" - <<'EOF' && pass "output is stereo float WAV of the input's rate, with the tail" || fail "output format"
import struct
d = open("plain.wav", "rb").read()
fmt = d.index(b"fmt ") + 8
tag, channels, rate = struct.unpack("<HHI", d[fmt:fmt + 8])
bits = struct.unpack("<H", d[fmt + 14:fmt + 16])[0]
size = struct.unpack("<I", d[d.index(b"data") + 4:][:4])[0]
assert (tag in (3, 0xFFFE), channels, rate, bits) == (True, 2, 48000, 32), (tag, channels, rate, bits)
assert size == (48000 + 2560) * 2 * 4, size
EOF

# Stereo input: mixed to mono, and said so.
if "$render" stereo.wav from-stereo.wav 2>err.txt && grep -q "mixing the 2 channels of stereo.wav to mono" err.txt &&
   "$compare" plain.wav from-stereo.wav >/dev/null; then pass "stereo input is mixed to mono and says so"
else fail "stereo input: $(cat err.txt)"; fi

# The size of the run calls must not change a single bit.
for block in 1 37 4096; do
  "$render" mono.wav "block-$block.wav" --block "$block"
  if result=$("$compare" plain.wav "block-$block.wav"); then pass "--block $block is bit-identical"
  else fail "--block $block: $result"; fi
done

# Presets: by label in any case and by URI, each equal to setting the same values by hand.
"$render" mono.wav by-hand.wav --bundle fixture.lv2 --set dry=-20 --set key=3
for preset in "Test Lift" "test lift" "urn:velmora-test:lift"; do
  "$render" mono.wav preset.wav --bundle fixture.lv2 --preset "$preset"
  if result=$("$compare" by-hand.wav preset.wav); then pass "--preset '$preset' applies its values"
  else fail "--preset '$preset': $result"; fi
done
"$render" mono.wav override.wav --bundle fixture.lv2 --preset "Test Lift" --set dry=0 --set key=0
result=$("$compare" plain.wav override.wav) && pass "--set overrides a preset" || fail "--set after --preset: $result"

# Automation: the output must equal the plain render up to the change and differ from that
# exact sample on, whether the time is given in samples (off any block boundary) or seconds.
first_difference() {  # prints the first frame where two renders differ, or "none"
  local result
  if result=$("$compare" "$1" "$2"); then echo none; else sed -n 's/.*first at frame \([0-9]*\).*/\1/p' <<<"$result"; fi
}
printf '# a comment line\n\n12345 dry -20   # quieter from here\n' > at-samples.txt
printf '0.25s dry -20\n' > at-seconds.txt
printf '30000 dry -20\n5000 dry -20\n' > unsorted.txt
for row in "at-samples.txt 12345" "at-seconds.txt 12000" "unsorted.txt 5000"; do
  read -r file frame <<<"$row"
  "$render" mono.wav automated.wav --automation "$file"
  got=$(first_difference plain.wav automated.wav)
  [ "$got" = "$frame" ] && pass "automation $file takes effect at sample $frame" ||
    fail "automation $file: first difference at $got, expected $frame"
done
# A change at sample 0 arrives in the first run call, after activation: it glides from the
# default, unlike --set, which the plugin sees at activation.
printf '0 dry -20\n' > at-zero.txt
"$render" mono.wav at-zero.wav --automation at-zero.txt
"$render" mono.wav set-dry.wav --set dry=-20
! "$compare" at-zero.wav set-dry.wav >/dev/null && pass "a change at sample 0 differs from --set" ||
  fail "a change at sample 0 equals --set"

if [ "$failures" -gt 0 ]; then echo "render_cli: $failures check(s) failed"; exit 1; fi
echo "render_cli: all checks passed"
