#!/usr/bin/env bash
# The direction of the layers, read from the #include lines of the sources: nothing under dsp/
# includes plugin/ or an LV2 header; among dsp/ and plugin/ only the LV2 glue includes LV2
# headers; and the panel (ui/) includes no plugin/ header that brings in the instance.
#
# Usage: layering.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/lib/checks.sh" layering "$1" "$2"
cd "$source"

"$python" - <<'EOF_PY' || failures=$((failures + 1))
import os, re, sys

include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)

def sources(folder):
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith((".h", ".hpp", ".c", ".cpp")):
                yield os.path.join(root, name)

def includes(path):
    with open(path, encoding="utf-8") as f:
        return include.findall(f.read())

faults = []
for path in sources("dsp"):
    for header in includes(path):
        if header.startswith("plugin/"):
            faults.append(f"{path} includes {header}: dsp/ stands below plugin/")
for folder in ("dsp", "plugin"):
    for path in sources(folder):
        if path == os.path.join("plugin", "lv2_entry.cpp"):
            continue
        for header in includes(path):
            if header.startswith("lv2/") or header.startswith("lv2.h"):
                faults.append(f"{path} includes {header}: only plugin/lv2_entry.cpp knows LV2")

# Headers of plugin/ that bring in the instance, directly or through another header.
def brings_instance(header, seen=()):
    if header == "plugin/HarmonizerPlugin.h":
        return True
    if header in seen or not os.path.exists(header):
        return False
    return any(brings_instance(h, seen + (header,)) for h in includes(header) if h.startswith(("plugin/", "dsp/")))

if os.path.isdir("ui"):
    for path in sources("ui"):
        for header in includes(path):
            if header.startswith("plugin/") and brings_instance(header):
                faults.append(f"{path} includes {header}, which brings in the plugin instance")

for fault in faults:
    print("layering: FAIL " + fault)
sys.exit(1 if faults else 0)
EOF_PY

if [ "$failures" -gt 0 ]; then echo "layering: the layers point the wrong way"; exit 1; fi
echo "layering: dsp/ includes nothing of plugin/, LV2 stays in its glue"
