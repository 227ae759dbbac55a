#!/usr/bin/env bash
# velmora-render from the command line: its errors (exit code, one line naming the problem,
# no output file), a normal render, stereo mixing, block-size invariance, presets, labels,
# sample-exact automation, output formats, the tail, clipping reports and the lists.
#
# Usage: render_cli.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" render_cli "$1" "$2"
cd "$work"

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
wav("padded.wav", 1, x + [0.0] * (2 * rate))  # the tone and 2 s of silence
wav("header-only.wav", 1, [])
rate = 44100
wav("mono44.wav", 1, x[:4410])
EOF
: > empty.wav
mkdir folder.wav
[ -c /dev/full ] && ln -s /dev/full full.wav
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
printf '100.5 dry -3\n' > bad-fraction.txt
printf '10 key 2.5\n' > bad-whole.txt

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
  "fraction on a whole-number port|1|value 2.5 for key is not a whole number; key takes whole numbers only|mono.wav out.wav --set key=2.5"
  "no such label|1|value 'H' for key is neither a number nor one of its labels: C, C♯/D♭, D,|mono.wav out.wav --set key=H"
  "no such interval|1|value '+9' for interval1 names none of its labels|mono.wav out.wav --set interval1=+9"
  "label fits several|1|value 'm' for scale fits several labels: Major (Ionian),|mono.wav out.wav --set scale=m"
  "no switch word|1|value 'maybe' for on4 is neither a number nor on or off|mono.wav out.wav --set on4=maybe"
  "empty input|1|input empty.wav is empty (0 bytes)|empty.wav out.wav"
  "input without samples|1|input header-only.wav holds no samples|header-only.wav out.wav"
  "no extension|2|cannot write out: it has no extension; velmora-render writes .wav, .w64, .rf64, .aif, .aiff, .caf, .flac, .ogg, .oga, .opus and .mp3|mono.wav out"
  "unknown extension|2|cannot write out.xyz: .xyz is no format it writes; velmora-render writes .wav,|mono.wav out.xyz"
  "rate the format refuses|1|cannot write out.opus: .opus takes only 8000, 12000, 16000, 24000 and 48000 Hz, and the input is at 44100 Hz|mono44.wav out.opus"
  "bits on a compressed format|2|--bits does not apply to .mp3, a compressed format|mono.wav out.mp3 --bits 16"
  "bits FLAC lacks|2|--bits takes 16 or 24 for FLAC, not '32'|mono.wav out.flac --bits 32"
  "missing output folder|1|cannot write output nowhere/out.wav: the folder nowhere does not exist|mono.wav nowhere/out.wav"
  "output is a folder|1|cannot write output folder.wav: it is a folder|mono.wav folder.wav"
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
  "automation between samples|1|bad-fraction.txt:1: time '100.5' falls between samples|mono.wav out.wav --automation bad-fraction.txt"
  "automation whole number|1|bad-whole.txt:1: value 2.5 for key is not a whole number|mono.wav out.wav --automation bad-whole.txt"
  "missing automation|1|cannot read automation file nofile.txt|mono.wav out.wav --automation nofile.txt"
  "block zero|2|--block needs a whole number|mono.wav out.wav --block 0"
  "block not a number|2|--block needs a whole number|mono.wav out.wav --block 12x"
  "block past the largest|2|--block needs a whole number of samples from 1 to 16777216, not '16777217'|mono.wav out.wav --block 16777217"
  "unknown option|2|unknown option --fast|mono.wav out.wav --fast"
  "one file only|2|needs an input and an output file|mono.wav"
)
sum_before=$(cksum < mono.wav)
for row in "${error_cases[@]}"; do
  IFS='|' read -r name code text args <<<"$row"
  rm -f out out.*
  read -r -a argv <<<"$args"
  # Arguments split on spaces; a preset name with spaces is written with underscores.
  argv=("${argv[@]//No_Such_Preset/No Such Preset}")
  set +e; "$render" "${argv[@]}" 2>err.txt >/dev/null; got=$?; set -e
  lines=$(wc -l < err.txt)
  if [ "$got" -ne "$code" ]; then fail "$name: exit $got, expected $code"
  elif ! grep -qF -- "$text" err.txt; then fail "$name: message lacks '$text': $(head -3 err.txt)"
  elif [ "$lines" -ne 1 ]; then fail "$name: $lines lines on stderr: $(cat err.txt)"
  elif compgen -G 'out*' >/dev/null; then fail "$name: wrote an output file"
  else pass "$name"; fi
done
[ "$(cksum < mono.wav)" = "$sum_before" ] && pass "the input is untouched" || fail "the input was changed"

# A normal render: quiet off a terminal, stereo float at the input's rate and length.
if "$render" mono.wav plain.wav 2>err.txt && [ ! -s err.txt ]; then pass "normal render is quiet"
else fail "normal render: $(cat err.txt)"; fi
# The output runs on by the voices' lag (one 1280-sample frame, no voice is delayed) and two
# frames more, 3840 samples in all.
"$python" - <<'EOF' && pass "output is stereo float WAV of the input's rate, with the tail" || fail "output format"
import struct
d = open("plain.wav", "rb").read()
fmt = d.index(b"fmt ") + 8
tag, channels, rate = struct.unpack("<HHI", d[fmt:fmt + 8])
bits = struct.unpack("<H", d[fmt + 14:fmt + 16])[0]
size = struct.unpack("<I", d[d.index(b"data") + 4:][:4])[0]
assert (tag in (3, 0xFFFE), channels, rate, bits) == (True, 2, 48000, 32), (tag, channels, rate, bits)
assert size == (48000 + 3840) * 2 * 4, size
EOF

# Stereo input: mixed to mono, and said so.
if "$render" stereo.wav from-stereo.wav 2>err.txt && grep -q "mixing the 2 channels of stereo.wav to mono" err.txt &&
   "$compare" plain.wav from-stereo.wav >/dev/null; then pass "stereo input is mixed to mono and says so"
else fail "stereo input: $(cat err.txt)"; fi

# The size of the run calls must not change a single bit.
for block in 1 37 4096 16777216; do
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
printf '257.2ms dry -20\n' > at-milliseconds.txt   # 12345.6 samples: the nearest is 12346
printf '0:00.2571979 dry -20\n' > at-minutes.txt   # 12345.499 samples: the nearest is 12345
printf '30000 dry -20\n5000 dry -20\n' > unsorted.txt
for row in "at-samples.txt 12345" "at-seconds.txt 12000" "at-milliseconds.txt 12346" "at-minutes.txt 12345" \
           "unsorted.txt 5000"; do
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

# Every bad line of an automation file is reported, each as FILE:LINE with its values.
printf '10 dry -3\n1.5x dry -3\n20 bogus 1\n30 key H\n' > bad-lines.txt
set +e; "$render" mono.wav out.wav --automation bad-lines.txt 2>err.txt; got=$?; set -e
if [ "$got" -eq 1 ] && [ "$(wc -l < err.txt)" -eq 3 ] && grep -q "bad-lines.txt:2: time '1.5x'" err.txt &&
   grep -q "bad-lines.txt:3: unknown control symbol 'bogus'" err.txt &&
   grep -q "bad-lines.txt:4: value 'H' for key" err.txt && [ ! -e out.wav ]; then
  pass "every bad automation line is reported as FILE:LINE"
else fail "bad automation lines (exit $got): $(cat err.txt)"; fi

# A write that fails after the render: said in the tool's own words.
if [ -e full.wav ]; then
  set +e; "$render" mono.wav full.wav 2>err.txt; got=$?; set -e
  [ "$got" -eq 1 ] && [ "$(cat err.txt)" = "velmora-render: cannot write output full.wav: the disk is full" ] &&
    pass "a full disk is reported plainly" || fail "writing to a full disk (exit $got): $(cat err.txt)"
fi

# Labels, read from the bundle as --list-controls shows them, give the same render as the
# raw port values they stand for; so do the short forms.
"$render" --list-controls > controls.txt
label_of() {  # $1 symbol, $2 value: the label that --list-controls shows
  awk -v s="$1" '$1 == s' controls.txt | tr '|' '\n' | sed -n "s/^ *$2 = \(.*\)$/\1/p" | sed 's/ *$//' | head -n 1
}
interval_label=$(label_of interval1 11)
sync_label=$(label_of sync1 8)
"$render" mono.wav numbers.wav --set key=9 --set scale=1 --set interval1=11 --set interval2=5 --set on4=1 \
  --set sync1=8 --set delay2=100
for labels in "key=A scale=minor interval1=+4 interval2=-2 on4=on sync1=1/8" \
              "key=a scale=Aeolian interval1=\"$interval_label\" interval2=−2 on4=true sync1=\"$sync_label\""; do
  eval "args=($(sed 's/\([^ ]*=\("[^"]*"\|[^ ]*\)\)/--set \1/g' <<<"$labels"))"
  if "$render" mono.wav labels.wav "${args[@]}" --set delay2=100 2>err.txt && result=$("$compare" numbers.wav labels.wav)
  then pass "labels $labels"; else fail "labels $labels: $result $(cat err.txt)"; fi
done
[ -n "$interval_label" ] && [ -n "$sync_label" ] || fail "no labels found in --list-controls"

# Output formats: each extension gives its format, stereo at the input's rate, with the
# tail (read back by an independent decoder where one is installed).
if command -v ffprobe >/dev/null; then
  for row in "wav pcm_f32le wav" "w64 pcm_f32le w64" "rf64 pcm_f32le wav" "aif pcm_f32be aiff" "aiff pcm_f32be aiff" \
             "caf pcm_f32be caf" "flac flac flac" "ogg vorbis ogg" "oga vorbis ogg" "opus opus ogg" "mp3 mp3 mp3" \
             "WAV pcm_f32le wav"; do
    read -r extension codec container <<<"$row"
    rm -f "format.$extension"
    "$render" mono.wav "format.$extension" 2>err.txt || { fail ".$extension: $(cat err.txt)"; continue; }
    got=$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -show_entries format=format_name \
          -of csv=p=0 "format.$extension" | tr '\n' ' ')
    [ "$got" = "$codec,48000,2 $container " ] && pass ".$extension is written as $codec in $container" ||
      fail ".$extension: $got"
  done
  for row in "wav 16 pcm_s16le" "aiff 24 pcm_s24be" "caf 32 pcm_s32be" "flac 16 flac" "flac 24 flac" "flac - flac"; do
    read -r extension bits codec <<<"$row"
    if [ "$bits" = - ]; then "$render" mono.wav "bits.$extension"; bits=24; else "$render" mono.wav "bits.$extension" --bits "$bits"; fi
    got=$(ffprobe -v error -show_entries stream=codec_name,bits_per_raw_sample,bits_per_sample -of csv=p=0 "bits.$extension")
    [[ "$got" == "$codec,"* && ",$got," == *",$bits,"* ]] && pass ".$extension has $bits-bit samples ($got)" ||
      fail ".$extension with $bits bits: $got"
  done
else
  echo "render_cli: skip output formats: ffprobe is not installed"
fi

# The tail: the output runs on by the longest lag of a voice that is on plus one frame, and
# holds all that the voices sing: rendering the input with 2 s of silence after it, to its
# full length, gives the same samples and nothing after the tail. --keep-length cuts it.
"$python" - <<'EOF' > wavdata.py
print(r"""
import struct, sys
def samples(path):
    d = open(path, "rb").read()
    at = d.index(b"data") + 8
    size = struct.unpack("<I", d[at - 4:at])[0]
    return struct.unpack("<%df" % (size // 4), d[at:at + size])
""")
EOF
printf '0.5s on4 on\n' > voice4-on.txt
for row in "98560|--set delay1=1000" "98560|--set sync1=14 --set tempo=120" "51840|--set delay4=1000" \
           "98560|--set delay4=1000 --automation voice4-on.txt" "51840|--set sync2=17 --set on2=off" \
           "51840|--set interval1=-7 --set on2=off --set on3=off"; do
  IFS='|' read -r frames args <<<"$row"
  read -r -a argv <<<"$args"
  "$render" mono.wav tail.wav "${argv[@]}"
  "$render" padded.wav long.wav --keep-length "${argv[@]}"
  "$render" mono.wav cut.wav --keep-length "${argv[@]}"
  if "$python" - "$frames" <<'EOF'; then pass "tail of $frames frames with $args"; else fail "tail with $args"; fi
import sys
exec(open("wavdata.py").read())
frames = int(sys.argv[1])
tail, long, cut = samples("tail.wav"), samples("long.wav"), samples("cut.wav")
assert len(tail) == 2 * frames, ("length", len(tail) // 2, frames)
assert tail == long[:len(tail)], "the tail differs from a longer render"
after = max(abs(v) for v in long[len(tail):])
assert after == 0, ("sound after the tail", after)
assert len(cut) == 2 * 48000 and cut == tail[:len(cut)], "--keep-length"
EOF
done

# Clipping: one line with the count and the peak for whole-number formats, the peak in dBFS
# for float; nothing when the peak stays within full scale.
loud=(--set dry=12 --set wet1=12 --set wet2=12 --set wet3=12)
for row in "clip.flac|^velmora-render: [0-9]+ of 103680 samples clipped in clip.flac \(peak [0-9.]+, \+[0-9.]+ dBFS\)$" \
           "clip16.wav --bits 16|^velmora-render: [0-9]+ of 103680 samples clipped in clip16.wav \(peak" \
           "clip.wav|^velmora-render: the peak of clip.wav is \+[0-9.]+ dBFS \([0-9.]+\), above full scale" \
           "clip.ogg|^velmora-render: the peak of clip.ogg is \+[0-9.]+ dBFS .*clips when decoded"; do
  IFS='|' read -r args pattern <<<"$row"
  read -r -a argv <<<"$args"
  "$render" mono.wav "${argv[@]}" "${loud[@]}" 2>err.txt
  [ "$(wc -l < err.txt)" -eq 1 ] && grep -Eq "$pattern" err.txt && pass "clipping reported for ${argv[0]}" ||
    fail "clipping in ${argv[0]}: $(cat err.txt)"
done
"$render" mono.wav quiet.flac 2>err.txt && [ ! -s err.txt ] && pass "no clipping, no report" ||
  fail "a quiet render reported: $(cat err.txt)"

# The lists and the version.
want=$(sed -n 's/^project(velmora VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$("$render" --version)" = "velmora-render $want" ] && pass "--version" || fail "--version: $("$render" --version)"
if [ "$(wc -l < controls.txt)" -eq 31 ] && head -n 1 controls.txt | grep -q "^symbol *name *range *default *labels$" &&
   grep -Eq "^key +Key +0 to 11 whole +0 +0 = C \| 1 = C♯/D♭ " controls.txt &&
   grep -Eq "^dry +Dry level +-60 to 12 +0$" controls.txt && grep -Eq "^on4 .* 0 = off \| 1 = on$" controls.txt
then pass "--list-controls lists every control with range, default and labels"
else fail "--list-controls: $(head -n 3 controls.txt)"; fi
"$render" --list-presets --bundle fixture.lv2 > presets.txt
grep -qx "Test Lift" presets.txt && grep -qx "Minor choir" presets.txt && pass "--list-presets" ||
  fail "--list-presets: $(cat presets.txt)"

if [ "$failures" -gt 0 ]; then echo "render_cli: $failures check(s) failed"; exit 1; fi
echo "render_cli: all checks passed"
