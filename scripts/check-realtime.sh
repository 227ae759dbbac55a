#!/usr/bin/env bash
# Real time in a real host: the plugin runs under jalv in a private JACK server (dummy backend,
# 48 kHz, 128-sample periods, real-time scheduling) while a sung-like input plays through it
# for more than 30 s and jack_capture records its output. Passes when a run has zero xruns and
# its capture equals, bit for bit once aligned, an offline render of the same input. A run
# with xruns is tried again, up to three runs; when none is clean, the same server is measured
# without the plugin, so that both counts show whose the xruns are.
# Usage: bash scripts/check-realtime.sh [BUILD_DIR] [SECONDS]   (as root, for -R -P 70)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-32}
rate=48000
period=128
attempts=3
python=/usr/bin/python3   # the system one, which has numpy
uri=https://velmora.audio/plugins/velmora
# All four voices, a millisecond and a tempo-synced delay, a non-default key and scale.
controls=(on4=1 interval4=3 key=2 scale=4 delay3=333 sync2=6 tempo=97)
# Silence before the input: longer than the plugin's idle hold with these settings, so that
# the live plugin, however long it waited, and the offline one meet the input idle.
lead_in=2

bash scripts/apt-install.sh jackd2 jalv jack-capture sndfile-tools python3-numpy
if [ ! -x "$build/tools/velmora-render" ]; then
  echo "check-realtime: no build in $build (bash scripts/test.sh makes one)" >&2
  exit 1
fi
# The bundle of this build, wherever the build tree puts it.
manifest=$(find "$build" -path '*/velmora.lv2/manifest.ttl' -print -quit)
if [ -z "$manifest" ]; then
  echo "check-realtime: no velmora.lv2 bundle in $build" >&2
  exit 1
fi
bundle=$(dirname "$manifest")

work=$(mktemp -d)
pids=()
stop_all() {
  exec 3>&-
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

export LV2_PATH
LV2_PATH=$(dirname "$bundle")

wait_for_port() {
  for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  echo "check-realtime: JACK port $1 did not appear; the logs end:" >&2
  tail -n 5 "$work"/*.log >&2 || true
  if grep -qs "Too many servers already active" "$work"/jackd-*.log; then
    echo "check-realtime: JACK's table of servers in /dev/shm is full of servers that were killed" \
      "without cleaning up; when no jackd runs, removing /dev/shm/jack* clears it" >&2
  fi
  return 1
}

# One session of a fresh server, named $run: with "plugin", jalv between the player and the
# recorder; with "bare", the recorder alone on the server's capture ports. Leaves the xrun
# count in $xruns.
session() {
  local mode=$1 run=$2 budget=$((seconds + 30))
  export JACK_DEFAULT_SERVER="velmora-rt-$$-$run"
  timeout "$budget" jackd -n "$JACK_DEFAULT_SERVER" -R -P 70 -d dummy -r "$rate" -p "$period" \
    >"$work/jackd-$run.log" 2>&1 &
  pids+=($!)
  wait_for_port system:playback_1
  local ports=(-p system:capture_1 -p system:capture_2)
  if [ "$mode" = plugin ]; then
    local jalv_args=()
    for c in "${controls[@]}"; do jalv_args+=(-c "$c"); done
    mkfifo "$work/stdin-$run"
    # jalv quits when its standard input closes, so a descriptor holds it open.
    timeout "$budget" stdbuf -oL jalv -x -n velmora "${jalv_args[@]}" "$uri" <"$work/stdin-$run" \
      >"$work/jalv-$run.log" 2>&1 &
    pids+=($!)
    exec 3>"$work/stdin-$run"
    wait_for_port velmora:out_right
    ports=(-p velmora:out_left -p velmora:out_right)
  fi
  printf '#!/bin/sh\necho "$2" > "%s"\n' "$work/xruns-$run" >"$work/hook-$run.sh"
  chmod +x "$work/hook-$run.sh"
  timeout "$budget" jack_capture -dc -ns -b FLOAT -c 2 "${ports[@]}" -d $((seconds + lead_in + 2)) \
    --hook-close "$work/hook-$run.sh" "$work/captured-$run.wav" >"$work/capture-$run.log" 2>&1 &
  local recorder=$!
  pids+=($recorder)
  sleep "$lead_in"
  if [ "$mode" = plugin ]; then
    timeout "$budget" sndfile-jackplay --autoconnect=velmora:in "$work/in.wav" >"$work/play-$run.log" 2>&1
  fi
  wait "$recorder" || true
  stop_all
  if [ ! -s "$work/xruns-$run" ]; then
    echo "check-realtime: jack_capture gave no xrun count; its log ends:" >&2
    tail -n 10 "$work/capture-$run.log" >&2
    exit 1
  fi
  xruns=$(cat "$work/xruns-$run")
}

echo "check-realtime: $seconds s of input"
"$python" scripts/realtime_audio.py input "$work/in.wav" "$seconds" "$rate"
"$python" scripts/realtime_audio.py input "$work/in-after-silence.wav" "$seconds" "$rate" "$lead_in"
set_args=()
for c in "${controls[@]}"; do set_args+=(--set "$c"); done
"$build/tools/velmora-render" "$work/in-after-silence.wav" "$work/offline.wav" --bundle "$bundle" \
  --block "$period" "${set_args[@]}" >/dev/null

counts=()
for attempt in $(seq "$attempts"); do
  echo "check-realtime: run $attempt: jalv in JACK at $rate Hz, $period-sample periods, for $((seconds + lead_in + 2)) s"
  session plugin "plugin-$attempt"
  counts+=("$xruns")
  echo "check-realtime: run $attempt: $xruns xruns"
  if "$python" scripts/realtime_audio.py compare "$work/captured-plugin-$attempt.wav" "$work/offline.wav" \
    $((lead_in * rate)) $((seconds * rate)); then
    if [ "$xruns" = 0 ]; then
      echo "check-realtime: passed: 0 xruns, the output equals the offline render (xruns per run: ${counts[*]})"
      exit 0
    fi
  else
    echo "check-realtime: run $attempt: the capture differs from the offline render" >&2
    [ "$xruns" = 0 ] && exit 1
  fi
done

echo "check-realtime: no run without xruns; the same server without the plugin, for comparison"
session bare bare
echo "check-realtime: failed: xruns per run with the plugin: ${counts[*]}; without it: $xruns" >&2
exit 1
