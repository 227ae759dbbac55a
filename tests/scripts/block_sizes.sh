#!/usr/bin/env bash
# What the README says about velmora-render's --block, on the demo's own phrase:
# - the same --block always gives the same bits;
# - input that never falls silent (so the plugin never idles) gives the same bits at every
#   block size, since blocks of analysis are counted across run calls.
# Where the input is silent long enough for the plugin to idle, the sample at which it idles
# depends on where the run calls end, so different block sizes may differ from then on; the
# phrase has such rests, so it serves for the first claim and, kept from ever falling
# silent by a faint alternating offset, for the second.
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

if [ "$failures" -gt 0 ]; then echo "block_sizes: $failures check(s) failed"; exit 1; fi
echo "block_sizes: all checks passed"
