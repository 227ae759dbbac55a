#!/usr/bin/env bash
# Measures what the panel costs a host: the CPU time of the host's idle calls with nothing to
# draw and with a value to draw, and the resident size after opening and closing the panel
# 1000 times. Runs in a virtual X server (Xvfb) of its own.
#
# Usage: bash scripts/bench-panel.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v Xvfb >/dev/null || { echo "bench-panel: Xvfb is not installed (bash scripts/install-deps.sh)" >&2; exit 1; }
echo "bench-panel: building velmora_panel_idle in $build"
cmake --build "$build" -j "${VELMORA_BUILD_JOBS:-4}" --target velmora_panel_idle >/dev/null

# Xvfb picks a free display number and writes it to the descriptor given.
displays=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$displays" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$displays"' EXIT
for _ in $(seq 50); do [ -s "$displays" ] && break; sleep 0.1; done
[ -s "$displays" ] || { echo "bench-panel: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displays")"
echo "bench-panel: idle calls on $DISPLAY"
"$build/bench/velmora_panel_idle" --calls 20000
echo "bench-panel: opening and closing the panel 1000 times"
"$build/bench/velmora_panel_idle" --cycles 1000
