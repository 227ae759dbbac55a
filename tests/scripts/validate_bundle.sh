#!/usr/bin/env bash
# Checks the built bundle the way a packager or a host would look at it: the LV2 validator
# with no error or warning, a strict parse of every Turtle file, the shared object's exported
# symbols and linked libraries, integer literals on stepped ports and a comment on every port,
# and that a host pointed at the build tree's LV2 folder, beside the system's, loads it quietly.
#
# Usage: validate_bundle.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" validate_bundle "$1" "$2"
lv2_dir=$build/lv2
bundle=$lv2_dir/velmora.lv2

for tool in lv2_validate sord_validate serdi nm readelf lv2info; do
  command -v "$tool" >/dev/null || { echo "validate_bundle: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
shopt -s nullglob
ttls=("$bundle"/*.ttl)
[ "${#ttls[@]}" -ge 3 ] || { echo "validate_bundle: expected manifest, description and presets in $bundle"; exit 1; }

# serdi exits non-zero on a syntax error; lv2_validate would only print it and exit 0.
for ttl in "${ttls[@]}"; do
  if serdi -q "$ttl" >/dev/null; then pass "serdi parses $(basename "$ttl")"
  else fail "serdi cannot parse $(basename "$ttl")"; fi
done

# lv2_validate reports problems as error: and warning: lines. It names vocabulary files that
# this LV2 release does not ship ("Skipping file ..."), which is not about this bundle.
report=$(lv2_validate "${ttls[@]}" 2>&1 || true)
problems=$(grep -Ei '^(error|warning)' <<<"$report" || true)
if [ -z "$problems" ] && grep -q 'Found 0 errors' <<<"$report"; then
  pass "lv2_validate: no errors or warnings"
else
  fail "lv2_validate:"; grep -v '^Skipping file' <<<"$report"
fi

# The README's LV2_PATH, the build's folder beside the system's: the host must print nothing
# on stderr and still read the system's class names ("Pitch Shifter Plugin", not "Plugin").
with_system_lv2
errors=$work/lv2info-errors
info=$(lv2info "$uri" 2>"$errors" || true)
if [ -s "$errors" ]; then fail "lv2info with LV2_PATH=$LV2_PATH printed: $(head -3 "$errors")"
elif ! grep -q 'Class: *Pitch' <<<"$info"; then fail "lv2info shows the class as: $(grep 'Class:' <<<"$info")"
else pass "a host pointed at $lv2_dir loads the bundle quietly"; fi

# A shared object of the bundle exports only its LV2 entry point and links only the libraries
# allowed for it (an extended regular expression over the NEEDED names).
check_shared_object() {
  local so=$1 entry=$2 allowed=$3 name exports needed unexpected
  name=$(basename "$so")
  exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[A-TV-Z]$/ { print $3 }' | sort)
  if [ "$exports" = "$entry" ]; then pass "$name exports only $entry"
  else fail "$name exports: $(tr '\n' ' ' <<<"$exports")"; fi
  needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  unexpected=$(grep -Ev "^($allowed)\$" <<<"$needed" || true)
  if [ -z "$unexpected" ]; then pass "$name links only $(tr '\n' ' ' <<<"$needed")"
  else fail "$name links $(tr '\n' ' ' <<<"$unexpected")"; fi
}

check_shared_object "$bundle/velmora.so" lv2_descriptor 'libc\.so\.6|libm\.so\.6|ld-linux.*'
# The panel, when built: nothing beyond X11, cairo and the C library.
if [ -e "$bundle/velmora_ui.so" ]; then
  check_shared_object "$bundle/velmora_ui.so" lv2ui_descriptor \
    'libcairo\.so\.2|libX11\.so\.6|libc\.so\.6|libm\.so\.6|ld-linux.*'
fi

# Literal types and comments, from the parsed triples of the plugin description.
if serdi -o ntriples "$bundle/velmora.ttl" | "$python" -c '
import re, sys
LV2 = "http://lv2plug.in/ns/lv2core#"
XSD = "http://www.w3.org/2001/XMLSchema#"
triple = re.compile(r"^(\S+) <([^>]*)> (.*) \.$")
by_subject = {}
for line in sys.stdin:
    m = triple.match(line.strip())
    if m:
        by_subject.setdefault(m.group(1), []).append((m.group(2), m.group(3)))
def values(subject, predicate):
    return [o for p, o in by_subject.get(subject, []) if p == predicate]
def datatype(literal):
    m = re.match(r"^\".*\"\^\^<([^>]*)>$", literal)
    return m.group(1) if m else None
problems = []
ports = [o for s, pairs in by_subject.items() for p, o in pairs if p == LV2 + "port"]
if len(ports) != 33:
    problems.append("%d ports described, not 33" % len(ports))
for port in ports:
    symbol = (values(port, LV2 + "symbol") or ["?"])[0].strip("\"")
    if not values(port, "http://www.w3.org/2000/01/rdf-schema#comment"):
        problems.append("%s has no rdfs:comment" % symbol)
    properties = values(port, LV2 + "portProperty")
    stepped = "<%sinteger>" % LV2 in properties or "<%stoggled>" % LV2 in properties
    wanted = XSD + ("integer" if stepped else "decimal")
    for predicate in ("default", "minimum", "maximum"):
        for literal in values(port, LV2 + predicate):
            if datatype(literal) != wanted:
                problems.append("%s lv2:%s %s is not an %s literal" % (symbol, predicate, literal, wanted[len(XSD):]))
    for point in values(port, LV2 + "scalePoint"):
        for literal in values(point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"):
            if datatype(literal) != wanted:
                problems.append("%s scale point %s is not an %s literal" % (symbol, literal, wanted[len(XSD):]))
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
'; then pass "every port has a comment and literals of its type"
else fail "port literals or comments"; fi

if [ "$failures" -ne 0 ]; then echo "validate_bundle: $failures check(s) failed"; exit 1; fi
echo "validate_bundle: all checks passed"
