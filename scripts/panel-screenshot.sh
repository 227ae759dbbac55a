#!/usr/bin/env bash
# Takes the README's picture of the panel, docs/velmora-panel.png, in a real host: jalv.gtk3
# (without its menu) on a private JACK server (dummy backend) under a private X server (Xvfb),
# with the factory preset "Minor choir" loaded, once the panel's picture has settled.
#
# Usage: bash scripts/panel-screenshot.sh [BUILD_DIR] [OUT.png]   (defaults: build, docs/velmora-panel.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/velmora-panel.png}
uri=https://velmora.audio/plugins/velmora
preset="$uri/presets#minor-choir"

bash scripts/install-deps.sh
if [ ! -x "$build/tests/ui/velmora_window_snapshot" ] || [ ! -f "$build/lv2/velmora.lv2/velmora_ui.so" ]; then
  echo "panel-screenshot: building the panel and the snapshot tool in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target velmora velmora_ui velmora_window_snapshot >/dev/null
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp -nocursor >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "panel-screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

export JACK_DEFAULT_SERVER="velmora-screenshot-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null || { echo "panel-screenshot: JACK did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

echo "panel-screenshot: jalv.gtk3 on $DISPLAY with the preset Minor choir"
LV2_PATH="$PWD/$build/lv2" jalv.gtk3 --no-menu --preset "$preset" "$uri" >"$work/jalv.log" 2>&1 &
pids+=($!)
mkdir -p "$(dirname "$out")"
# jalv names its window after the plugin and the preset.
if ! "$build/tests/ui/velmora_window_snapshot" "Velmora - Minor choir" "$out" 20; then
  echo "panel-screenshot: jalv's log:" >&2
  cat "$work/jalv.log" >&2
  exit 1
fi
