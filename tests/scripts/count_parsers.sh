#!/usr/bin/env bash
# The instruction counter's two readers on small made-up inputs: velmora_count_trace on an
# emulator log (every execution record counted, the tracked addresses one by one, the C
# library's instructions at the call site that led there, other lines reported, a last line
# without its end), and scripts/count_instructions.py on a callgrind profile (self costs in the
# tracked code, a call out of the plugin counted at its call site, the host's start-up, whose
# call leads back into counted code, not counted twice).
#
# Usage: count_parsers.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" count_parsers "$1" "$2"
reader="$build/bench/velmora_count_trace"
[ -x "$reader" ] || { echo "count_parsers: no $reader (VELMORA_BUILD_COUNTER off)"; exit 77; }

# 0x1000-0x2000 is tracked code; 0x9000 stands for the C library, called from 0x1008.
record() { printf 'Trace 0: 0x7f0000000000 [0000000001009331/%016x/00000001/00000201] \n' "$1"; }
{
  record 0x9000                    # before any tracked code: counted, attributed to nothing
  record 0x1000; record 0x1004; record 0x1008
  record 0x9000; record 0x9004     # called from 0x1008
  record 0x100c; record 0x1000
  echo "a line that is no execution record"
  printf 'Trace 0: 0x7f0000000000 [0000000001009331/%016x/00000001/00000201] ' 0x1004  # no end of line
} >"$work/log"
"$reader" "$work/log" "$work/counts" 0x1000-0x2000
expected="total 9
other_lines 1
self 0x1000 2
self 0x1004 2
self 0x1008 1
self 0x100c 1
called 0x1008 2"
if [ "$(cat "$work/counts")" = "$expected" ]; then
  pass "the emulator log's records, by address and call site"
else
  fail "velmora_count_trace wrote:"; cat "$work/counts"
fi

cat >"$work/callgrind" <<'EOF'
# callgrind format
events: Ir
summary: 1000
ob=/plugin.so
fn=velmora::ShiftEngine::findPeaks()
0x4400 12 30
0x4404 12 20
cob=/libc.so
cfn=memcpy
calls=2 0x8000 0
0x4408 13 50
ob=/host
fn=_start
0x2000 0 4
cob=/libc.so
cfn=__libc_start_main
calls=1 0x9000 0
0x2004 0 900
ob=/libc.so
fn=memcpy
0x8000 0 50
totals: 1000
EOF
PYTHONPATH="$source/scripts" "$python" - "$work/callgrind" <<'EOF_PY' || fail "callgrind profile read wrongly"
import sys
import count_instructions as c
tracked = {"/plugin.so": (0x4000, 0x5000), "/host": (0x2000, 0x3000)}
total, counts = c.parse_callgrind(sys.argv[1], tracked, ["/plugin.so"])
expected = {("/plugin.so", 0x4400): 30, ("/plugin.so", 0x4404): 20, ("/plugin.so", 0x4408): 50, ("/host", 0x2000): 4}
if total != 1000 or counts != expected:
    print(f"count_parsers: got total {total}, {counts}")
    sys.exit(1)
EOF_PY
[ "$failures" -gt 0 ] || pass "the callgrind profile's self costs and calls out of the plugin"

[ "$failures" -eq 0 ] || exit 1
