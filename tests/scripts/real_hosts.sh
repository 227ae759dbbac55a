#!/usr/bin/env bash
# Renders one float WAV through Velmora in four real LV2 hosts (lv2apply, lv2file, ecasound,
# ffmpeg) and checks each output bit for bit against velmora-render's. The input never rests
# long enough for the plugin to idle, so its output does not depend on how the host cuts the
# stream into run calls: every host must agree to the last bit; ecasound also passes one
# buffer as input and left output.
#
# Hosts differ in one legitimate respect: lv2apply and ecasound write the control values
# before they activate the plugin, while lv2file and ffmpeg activate it with the defaults and
# write the values just before the first run call, so the plugin glides from the defaults
# to the settings over the first ~100 ms. velmora-render renders both cases exactly:
# --set (values before activation) and an automation file with every change at sample 0.
#
# Usage: real_hosts.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" real_hosts "$1" "$2"

for tool in lv2apply lv2file ecasound ffmpeg lv2info; do
  command -v "$tool" >/dev/null || { echo "real_hosts: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

cd "$work"
with_system_lv2

# Two sung-like notes (G3 then B3) of eight harmonics, so the voices track a note change.
"$python" - <<'EOF'
import math, struct
rate, seconds = 48000, 2.0
samples = []
for n in range(int(rate * seconds)):
    t = n / rate
    f0 = 196.0 if t < 1.0 else 246.94
    local = t % 1.0
    envelope = min(1.0, local / 0.02, (1.0 - local) / 0.02)
    x = sum(math.sin(2 * math.pi * f0 * k * t) / k for k in range(1, 9))
    samples.append(0.2 * envelope * x)
data = struct.pack("<%df" % len(samples), *samples)
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + \
    struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32) + b"data" + struct.pack("<I", len(data))
open("in.wav", "wb").write(header + data)
EOF

# Non-default settings touching harmony, switches, delays (ms and tempo-synced), gains, pans.
settings=(key=2 scale=1 interval1=10 interval2=12 on4=1 interval4=3 delay2=37.5 sync4=5
          tempo=100 wet3=-3 pan1=-100 pan4=35 dry=-4.5 just=1)

# Every control in port order with its default, then the settings over them: ecasound's
# parameters are positional, and those left off the end are set to 0, not to the defaults.
mapfile -t defaults < <(lv2info "$uri" 2>/dev/null |
  awk '/^\tPort [0-9]+:/ {sym=""} /Symbol:/ {sym=$2} /Default:/ && sym != "" {print sym "=" $2}')
[ "${#defaults[@]}" -eq 30 ] || { echo "real_hosts: lv2info listed ${#defaults[@]} controls, expected 30"; exit 1; }
positional() {
  local list="" pair sym value s
  for pair in "${defaults[@]}"; do
    sym=${pair%%=*}; value=${pair#*=}
    for s in "$@"; do [ "${s%%=*}" = "$sym" ] && value=${s#*=}; done
    list+="${list:+,}$value"
  done
  echo "$list"
}

# Reference renders: values written before activation, and values arriving at sample 0.
"$render" in.wav ref-defaults.wav --block 128 --keep-length
set_args=(); auto=""
for s in "${settings[@]}"; do set_args+=(--set "$s"); auto+="0 ${s%%=*} ${s#*=}"$'\n'; done
printf '%s' "$auto" > at-start.txt
"$render" in.wav ref-before.wav --block 128 --keep-length "${set_args[@]}"
"$render" in.wav ref-at-start.wav --block 128 --keep-length --automation at-start.txt
if "$compare" ref-before.wav ref-at-start.wav >/dev/null; then
  echo "real_hosts: the settings chosen do not show when a host applies them; choose others"; exit 1
fi

# One render per host and settings; $1 names the output, $2 "defaults" or "settings".
run_lv2apply() {
  local c=(); [ "$2" = settings ] && for s in "${settings[@]}"; do c+=(-c "${s%%=*}" "${s#*=}"); done
  lv2apply -i in.wav -o "$1" "${c[@]}" "$uri"
}
run_lv2file() {
  local p=(); [ "$2" = settings ] && for s in "${settings[@]}"; do p+=(-p "${s%%=*}:${s#*=}"); done
  lv2file -b 128 -i in.wav -o "$1" "${p[@]}" "$uri"
}
run_ecasound() {
  local params; if [ "$2" = settings ]; then params=$(positional "${settings[@]}"); else params=$(positional); fi
  ecasound -q -f:f32_le,1,48000 -i:in.wav -f:f32_le,2,48000 -o:"$1" -elv2:"$uri,$params"
}
run_ffmpeg() {
  local controls=""; [ "$2" = settings ] && controls=":c=$(IFS='|'; echo "${settings[*]}")"
  ffmpeg -nostdin -hide_banner -loglevel error -y -i in.wav \
    -af "lv2=p=https\\\\://velmora.audio/plugins/velmora$controls" -c:a pcm_f32le "$1"
}

failed=()
check() {  # host, defaults|settings, reference
  local host=$1 mode=$2 reference=$3 out="$1-$2.wav" diff
  if ! "run_$host" "$out" "$mode" >"$host-$mode.log" 2>&1; then
    echo "real_hosts: FAIL $host ($mode): the host failed:"; grep -v manifest.ttl "$host-$mode.log" | tail -5
    failed+=("$host"); return 0
  fi
  if diff=$("$compare" "$reference" "$out" 2>&1); then
    echo "real_hosts: ok   $host ($mode) is bit-identical to velmora-render"
  else
    echo "real_hosts: FAIL $host ($mode) against $reference: $diff"
    for other in ref-before.wav ref-at-start.wav; do
      [ "$mode" = settings ] && [ "$other" != "$reference" ] && "$compare" "$other" "$out" >/dev/null &&
        echo "real_hosts:      (it matches $other instead: the host changed when it writes control values)"
    done
    failed+=("$host")
  fi
  return 0
}

for host in lv2apply lv2file ecasound ffmpeg; do check "$host" defaults ref-defaults.wav; done
for host in lv2apply ecasound; do check "$host" settings ref-before.wav; done
for host in lv2file ffmpeg; do check "$host" settings ref-at-start.wav; done

# lv2file and ffmpeg apply the settings after activation: the voices start from the defaults'
# state, and the phases they reach carry the difference on, so their output differs from a
# render with the settings before activation to the end of the file. What is heard matches:
# within each note the two spectra have the same partials at nearly the same levels.
for host in lv2file ffmpeg; do
  [ -s "$host-settings.wav" ] || continue
  if verdict=$("$python" - ref-before.wav "$host-settings.wav" 2>&1 <<'EOF'
import struct, sys
import numpy as np

def read(path):  # a float WAV as frames x channels
    data, at, fmt, frames = open(path, "rb").read(), 12, None, b""
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ": fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        if chunk == b"data": frames = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return np.frombuffer(frames, "<f4").reshape(-1, fmt[1]), fmt[2]

def power_db(x):
    spectrum = np.fft.rfft(x * np.hanning(len(x))[:, None], axis=0)
    return 10 * np.log10((np.abs(spectrum) ** 2).sum(axis=1) + 1e-30)

def partials(db, floor):
    i = np.arange(1, len(db) - 1)
    return i[(db[i] > db[i - 1]) & (db[i] >= db[i + 1]) & (db[i] > floor)]

(a, rate), (b, _) = read(sys.argv[1]), read(sys.argv[2])
tail = slice(len(a) - rate // 4, len(a))
if np.array_equal(a[tail], b[tail]):
    sys.exit("the last 0.25 s are identical, so the settings' late arrival no longer shows there")
for start, end in ((0.2, 0.95), (1.2, 1.95)):  # inside each of the two notes
    note = slice(int(start * rate), int(end * rate))
    da, db = power_db(a[note]), power_db(b[note])
    floor = max(da.max(), db.max()) - 40
    pa, pb = partials(da, floor), partials(db, floor)
    lone = [p for p in pa if np.abs(pb - p).min() > 2] + [p for p in pb if np.abs(pa - p).min() > 2]
    if lone:
        hz = rate / (note.stop - note.start)
        sys.exit(f"{start}-{end} s: partials at {[round(p * hz) for p in lone[:6]]} Hz are in one spectrum only")
    level = np.median(np.abs(da[pa] - db[pa]))
    if level > 0.5:
        sys.exit(f"{start}-{end} s: the partials' levels differ by {level:.2f} dB (median)")
EOF
  ); then
    echo "real_hosts: ok   $host (settings) differs from velmora-render --set to the end, with the same spectra"
  else
    echo "real_hosts: FAIL $host (settings) against ref-before.wav: $verdict"; failed+=("$host")
  fi
done

# lv2apply runs one sample a call. On the demo phrase, whose rests let the plugin idle at a
# sample that depends on where the calls end, it therefore matches --block 1 exactly.
"$python" "$source/scripts/make_demo_input.py" phrase.wav phrase.json >/dev/null
"$render" phrase.wav ref-phrase-block1.wav --block 1 --keep-length
if ! lv2apply -i phrase.wav -o lv2apply-phrase.wav "$uri" >lv2apply-phrase.log 2>&1; then
  echo "real_hosts: FAIL lv2apply (phrase): the host failed:"; tail -5 lv2apply-phrase.log; failed+=(lv2apply)
elif diff=$("$compare" ref-phrase-block1.wav lv2apply-phrase.wav 2>&1); then
  echo "real_hosts: ok   lv2apply (phrase with rests) is bit-identical to velmora-render --block 1"
else
  echo "real_hosts: FAIL lv2apply (phrase with rests) against --block 1: $diff"; failed+=(lv2apply)
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "real_hosts: hosts that failed: ${failed[*]}"
  exit 1
fi
echo "real_hosts: all four hosts agree with velmora-render bit for bit"
