#!/usr/bin/env bash
# What the README says about velmora-render's --block, on the demo's own phrase:
# - the same --block always gives the same bits;
# - input that never falls silent (so the plugin never idles) gives the same bits at every
#   block size, since blocks of analysis are counted across run calls.
# Where the input is silent long enough for the plugin to idle, the sample at which it idles
# depends on where the run calls end, so different block sizes may differ from then on; the
# phrase has such rests, so it serves for the first claim and, kept from ever falling
# silent by a faint alternating offset, for the second. And what the README says of the size
# of that difference: between --block 8192 and --block 16384 the phrase's third-octave bands
# differ by up to 3.7 dB, in the bands from 250 to 400 Hz, and by under 0.3 dB elsewhere.
#
# Usage: block_sizes.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" block_sizes "$1" "$2"
cd "$work"

"$python" "$source/scripts/make_demo_input.py" phrase.wav notes.json >/dev/null
# The plugin counts a sample as silent at 1e-4 and below; +-2e-4 keeps every rest above that.
"$python" - <<'EOF'
import struct
data = open("phrase.wav", "rb").read()
at = data.index(b"data") + 8
count = struct.unpack("<I", data[at - 4:at])[0] // 4
samples = struct.unpack("<%df" % count, data[at:at + 4 * count])
kept = [x + (2e-4 if n % 2 == 0 else -2e-4) for n, x in enumerate(samples)]
open("never-silent.wav", "wb").write(data[:at] + struct.pack("<%df" % count, *kept) + data[at + 4 * count:])
EOF

# 1 is one sample a call (as lv2apply runs), 512 the default, 16777216 the largest --block.
blocks=(1 100 128 512 4096 16777216)
for block in "${blocks[@]}"; do
  for input in phrase never-silent; do
    "$render" "$input.wav" "$input-$block.wav" --block "$block" 2>/dev/null
  done
  "$render" phrase.wav phrase-$block-again.wav --block "$block" 2>/dev/null
  if result=$("$compare" "phrase-$block.wav" "phrase-$block-again.wav"); then
    pass "the phrase renders to the same bits twice at --block $block"
  else
    fail "two renders of the phrase at --block $block differ: $result"
  fi
done

for block in "${blocks[@]}"; do
  [ "$block" = 512 ] && continue
  if result=$("$compare" never-silent-512.wav "never-silent-$block.wav"); then
    pass "input that never idles renders the same at --block $block as at 512"
  else
    fail "input that never idles differs between --block 512 and $block: $result"
  fi
done

# The phrase's rests do let the plugin idle where the calls end, so the input kept from
# falling silent is what makes the renders above agree.
if "$compare" phrase-512.wav phrase-100.wav >/dev/null; then
  fail "the phrase renders the same at --block 100 as at 512, so its rests no longer test idling"
else
  pass "the phrase, which idles in its rests, differs between --block 100 and 512"
fi

# After a rest each voice takes up its phase against the dry signal anew, so the partials that
# a voice shares with the dry signal or another voice add up differently: the levels differ,
# not only the phases, in the bands where the voices' partials meet the sung ones.
"$render" phrase.wav phrase-8192.wav --block 8192 2>/dev/null
"$render" phrase.wav phrase-16384.wav --block 16384 2>/dev/null
if result=$("$python" - phrase-8192.wav phrase-16384.wav <<'EOF'
import struct, sys
import numpy as np

def float_wav(path):
    data = open(path, "rb").read()
    at, channels, rate = 12, 0, 0
    while at < len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            channels, rate = struct.unpack("<HI", data[at + 10:at + 16])
        if chunk == b"data":
            return rate, np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4").reshape(-1, channels)
        at += 8 + size + (size & 1)

# Levels of the whole file in the third-octave bands centred on 1000 * 2^(k/3) Hz, 50 Hz to
# 16 kHz, each channel on its own.
def band_levels(path):
    rate, x = float_wav(path)
    power = np.abs(np.fft.rfft(x, axis=0)) ** 2
    freqs = np.fft.rfftfreq(x.shape[0], 1.0 / rate)
    centres = 1000.0 * 2.0 ** (np.arange(-13, 13) / 3.0)
    levels = [10 * np.log10(power[(freqs >= c * 2 ** (-1 / 6)) & (freqs < c * 2 ** (1 / 6))].sum(axis=0) + 1e-30)
              for c in centres]
    return centres, np.array(levels)

centres, a = band_levels(sys.argv[1])
_, b = band_levels(sys.argv[2])
heard = a > a.max() - 60  # the bands within 60 dB of the loudest
difference = np.where(heard, np.abs(a - b), 0.0).max(axis=1)
low = (centres > 200) & (centres < 450)
largest, elsewhere = difference.max(), difference[~low].max()
print("up to %.2f dB (at %.0f Hz), %.2f dB outside 250-400 Hz" % (largest, centres[difference.argmax()], elsewhere))
sys.exit(0 if 3.4 <= largest <= 3.8 and low[difference.argmax()] and elsewhere < 0.3 else 1)
EOF
); then
  pass "--block 8192 and 16384 differ in the phrase's third-octave bands as the README says: $result"
else
  fail "--block 8192 and 16384 differ otherwise than the README says (up to 3.7 dB at 250-400 Hz, under 0.3 dB elsewhere): $result"
fi

if [ "$failures" -gt 0 ]; then echo "block_sizes: $failures check(s) failed"; exit 1; fi
echo "block_sizes: all checks passed"
