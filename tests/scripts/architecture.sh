#!/usr/bin/env bash
# ARCHITECTURE.md stays true: every path and every symbol it names in `code` exists. A path is
# a span with a slash or a file extension and must name a file or folder of the repository; a
# symbol (Name, Scope::name, name()) must appear in the sources, a scoped one inside its
# scope's own files. Fenced blocks (the layer diagram) are not read. The check first proves
# on a small document that it does fail on a missing path and a missing symbol.
#
# Usage: architecture.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" architecture "$1" "$2"
cd "$source"

cat > "$work/checker.py" <<'EOF_PY'
import os, re, sys

root, document = sys.argv[1], sys.argv[2]
folders = ["dsp", "plugin", "ui", "tools", "tests", "bench", "scripts", "cmake", "bundle", "packaging"]
extensions = (".h", ".hpp", ".c", ".cpp", ".sh", ".py", ".md", ".txt", ".ttl", ".in", ".cmake", ".1")

sources = {}
for folder in folders:
    for base, _, names in os.walk(os.path.join(root, folder)):
        for name in names:
            if name.endswith((".h", ".hpp", ".c", ".cpp", ".sh", ".py", ".cmake", ".in", ".txt")):
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[path] = f.read()
for name in ("CMakeLists.txt", ".ci/run"):
    path = os.path.join(root, name)
    if os.path.exists(path):
        sources[path] = open(path, encoding="utf-8").read()

def appears(pattern, texts):
    regex = re.compile(pattern)
    return any(regex.search(text) for text in texts)

def symbol_exists(symbol):
    parts = symbol.split("::")
    name = parts[-1]
    if len(parts) == 1:
        return appears(r"\b%s\b" % re.escape(name), sources.values())
    scope = parts[-2]
    if appears(r"\b%s::%s\b" % (re.escape(scope), re.escape(name)), sources.values()):
        return True
    # Declared inside its scope: a file that defines the scope and names the member.
    # (A definition, with its braces: a forward declaration does not count.)
    defines = re.compile(r"\b(struct|class|namespace|enum class|enum)\s+%s\b[^;{]*\{" % re.escape(scope))
    # The member as declared: followed by its parameters, initialiser, end or next enumerator.
    member = re.compile(r"\b%s\b\s*[(;={,\[]" % re.escape(name))
    return any(defines.search(text) and member.search(text) for text in sources.values())

text = open(document, encoding="utf-8").read()
text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
faults, checked = [], 0
for span in re.findall(r"`([^`\n]+)`", text):
    if span.startswith("std::"):
        continue
    if "/" in span or span.endswith(extensions):
        checked += 1
        if not os.path.exists(os.path.join(root, span.rstrip("/"))):
            faults.append("no file or folder " + span)
        continue
    match = re.fullmatch(r"([A-Za-z_~][A-Za-z0-9_]*(?:::[A-Za-z_~][A-Za-z0-9_]*)*)(?:\(\))?", span)
    if match:
        checked += 1
        if not symbol_exists(match.group(1)):
            faults.append("no symbol " + span)
for fault in faults:
    print("architecture: FAIL %s names %s" % (os.path.basename(document), fault))
print("architecture: %d paths and symbols checked" % checked)
sys.exit(1 if faults else 0)
EOF_PY

# The check itself: a document with one good and two bad names must fail on exactly those two.
# (The missing names are made up here, so that no source, this script included, holds them.)
missing="absent$$x$RANDOM"
printf 'See `plugin/RunLoop.cpp` and `HarmonizerPlugin::run`, not `plugin/%s.cpp` or `HarmonizerPlugin::%s`.\n' \
  "$missing" "$missing" > "$work/bad.md"
if out=$("$python" "$work/checker.py" "$source" "$work/bad.md"); then
  fail "the checker passed a document with a missing path and a missing symbol"
elif [ "$(grep -c FAIL <<<"$out")" -ne 2 ]; then
  fail "the checker did not name exactly the two missing names: $out"
else
  pass "the checker fails on a missing path and a missing symbol"
fi

if [ ! -f ARCHITECTURE.md ]; then
  fail "ARCHITECTURE.md is missing"
elif "$python" "$work/checker.py" "$source" ARCHITECTURE.md; then
  pass "every path and symbol ARCHITECTURE.md names exists"
else
  fail "ARCHITECTURE.md names something that does not exist"
fi

if [ "$failures" -gt 0 ]; then echo "architecture: $failures check(s) failed"; exit 1; fi
echo "architecture: all checks passed"
