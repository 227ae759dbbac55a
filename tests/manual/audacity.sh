#!/usr/bin/env bash
# A check to run by hand (Audacity is large and its dialogs are read by eye, so it is no part of
# the test suite): drives Audacity 3.2 under Xvfb through its mod-script-pipe module and
# - applies Velmora to a mono track and to a stereo track made of two copies of it, exports
#   both and compares them with velmora-render's output: what Audacity keeps of the two outputs;
# - opens the effect dialog with the defaults and with each factory preset and takes a
#   screenshot of each, to be looked at: whether every menu (key, scale, the intervals, the
#   tempo syncs) shows the entry in effect. Each preset's picture comes with a picture of the
#   presets menu as it was clicked, which names the preset.
# The input never falls silent (a faint alternating offset), so that the call lengths Audacity
# chooses cannot change the result and the exports compare sample for sample (to 16 bits).
#
# Usage: bash tests/manual/audacity.sh [BUILD_DIR [OUT_DIR]]
#   (default build/ and BUILD_DIR/audacity-check/; installs audacity, xvfb, xdotool, imagemagick)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
out=${2:-$build/audacity-check}
mkdir -p "$out"
out=$(cd "$out" && pwd)
bash scripts/apt-install.sh audacity xvfb xdotool imagemagick python3-numpy
python=/usr/bin/python3

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1200x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(cat "$work/display")
audacity_pid=""
cleanup() {
  [ -z "$audacity_pid" ] || kill "$audacity_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display

# A home of its own: the scripting module enabled (Audacity takes a module as new, and leaves it
# off, unless the date it recorded is the file's), 32-bit float exports without dither, and its
# temporary projects kept in the working folder.
module=/usr/lib/audacity/modules/mod-script-pipe.so
mkdir -p "$work/home/.config/audacity" "$work/projects"
cat >"$work/home/.config/audacity/audacity.cfg" <<EOF
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[GUI]
ShowSplashScreen=0
[Version]
Major=3
Minor=2
Micro=4
[Directories]
TempDir=$work/projects
[Quality]
DitherAlgorithmChoice=None
HQDitherAlgorithmChoice=None
EOF

"$python" scripts/make_demo_input.py "$work/phrase.wav" "$work/notes.json" >/dev/null
"$python" - "$work" <<'EOF'
import struct, sys
import numpy as np
work = sys.argv[1]
data = open(work + "/phrase.wav", "rb").read()
at = data.index(b"data") + 8
count = struct.unpack("<I", data[at - 4:at])[0] // 4
x = np.frombuffer(data[at:at + 4 * count], dtype="<f4").astype(np.float64)
x = x + np.where(np.arange(count) % 2 == 0, 2e-4, -2e-4)
def write(name, channels):
    samples = np.repeat(x[:, None], channels, axis=1).astype("<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVE" + b"fmt " + \
        struct.pack("<IHHIIHH", 16, 3, channels, 48000, 48000 * 4 * channels, 4 * channels, 32) + \
        b"data" + struct.pack("<I", len(samples))
    open(work + "/" + name, "wb").write(header + samples)
write("mono.wav", 1)
write("stereo.wav", 2)
EOF
"$build/tools/velmora-render" "$work/mono.wav" "$work/render.wav" --keep-length 2>/dev/null
# The same input twice in a row: what a plugin that is not reset makes of the second copy.
"$python" - "$work" <<'EOF'
import sys
work = sys.argv[1]
data = open(work + "/mono.wav", "rb").read()
samples = data[44:]
import struct
open(work + "/twice.wav", "wb").write(data[:4] + struct.pack("<I", 36 + 2 * len(samples)) + data[8:40] +
                                      struct.pack("<I", 2 * len(samples)) + samples + samples)
EOF
"$build/tools/velmora-render" "$work/twice.wav" "$work/render-twice.wav" --keep-length 2>/dev/null

# Audacity, started with no project of its own; the scripting module's pipes appear once it runs.
start_audacity() {
  rm -rf "$work/projects"/*
  rm -f "/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)"
  HOME="$work/home" LV2_PATH="$build/lv2:/usr/lib/lv2" audacity >>"$work/audacity.log" 2>&1 &
  audacity_pid=$!
  for _ in $(seq 120); do [ -p "/tmp/audacity_script_pipe.from.$(id -u)" ] && break; sleep 0.5; done
  sleep 5
}
# The first start scans the plugins, may report some it cannot load (Debian's rubberband-lv2
# has two) in a window whose last button, at its lower right, is Continue, and then does not
# answer on the pipe: it is started again once the scan is recorded.
start_audacity
for window in $(xdotool search --onlyvisible --name "^New Plugins$" 2>/dev/null || true); do
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + WIDTH - 60)) $((Y + HEIGHT - 33)) click 1
  sleep 1
done
kill "$audacity_pid"
wait "$audacity_pid" 2>/dev/null || true
start_audacity

# Sends scripting commands, one per argument; fails on the first that does not end in OK, or
# when Audacity does not answer (a dialog in the way: the screen is kept).
pipe() {
  if ! timeout 60 "$python" - "$@" <<'EOF'
import os, sys
to = open("/tmp/audacity_script_pipe.to.%d" % os.getuid(), "w")
back = open("/tmp/audacity_script_pipe.from.%d" % os.getuid())
for command in sys.argv[1:]:
    to.write(command + "\n")
    to.flush()
    lines = []
    while True:
        line = back.readline()
        if line == "\n" and lines and lines[-1].startswith("BatchCommand finished"):
            break
        lines.append(line.rstrip("\n"))
    if not lines[-1].endswith("OK"):
        sys.exit("audacity: '%s' answered %s" % (command, " / ".join(lines)))
EOF
  then
    import -window root "$out/failure.png"
    echo "audacity: no answer to $*; the screen is in $out/failure.png" >&2
    exit 1
  fi
}

pipe "Import2: Filename=$work/mono.wav" "SelectAll:" "Velmora:" "Export2: Filename=$work/mono-track.wav NumChannels=2" \
  "SelectAll:" "RemoveTracks:" \
  "Import2: Filename=$work/stereo.wav" "SelectAll:" "Velmora:" "Export2: Filename=$work/stereo-track.wav NumChannels=2" \
  "SelectAll:" "RemoveTracks:"
"$python" - "$work" <<'EOF'
import struct, sys
import numpy as np
work = sys.argv[1]
def channels(name):
    data = open(work + "/" + name, "rb").read()
    at = 12
    while at < len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            kind, count = struct.unpack("<HH", data[at + 8:at + 12])
        if chunk == b"data":
            x = np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4" if kind == 3 else "<i2").astype(np.float64)
            return (x if kind == 3 else x / 32768.0).reshape(-1, count)
        at += 8 + size + (size & 1)
render, twice = channels("render.wav"), channels("render-twice.wav")
n = len(render)
candidates = {"velmora-render's left output": render[:, 0], "its right output": render[:, 1],
              "its left output, continued from the end of a first pass": twice[n:, 0],
              "its right output, continued from the end of a first pass": twice[n:, 1]}
for track in ("mono-track", "stereo-track"):
    got = channels(track + ".wav")
    for side, channel in (("left", 0), ("right", 1)):
        match = [name for name, x in candidates.items() if np.abs(got[:n, channel] - x).max() < 1e-4]
        print("audacity: %s, %s channel of the export: %s" % (track, side, match[0] if match else "none of them"))
EOF

# The dialog, as a user opens it: the Effect menu, whose last entry is Velmora.
pipe "NewMonoTrack:" "SelectTime: Start=0 End=1" "Tone: Frequency=440 Amplitude=0.5" "SelectAll:"
dialog=""
open_dialog() {
  pipe "SelectAll:"
  local main="" window
  # The project window, named after the project: the widest of Audacity's windows.
  for window in $(xdotool search --onlyvisible --pid "$audacity_pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -ge 1000 ] && main=$window
  done
  xdotool windowfocus --sync "$main"
  sleep 0.5
  xdotool key alt+c
  sleep 1
  xdotool key Up Return
  dialog=""
  for _ in $(seq 30); do
    dialog=$(xdotool search --onlyvisible --name "^Velmora$" | head -1 || true)
    [ -n "$dialog" ] && break
    sleep 0.5
  done
  [ -n "$dialog" ] || { import -window root "$out/failure.png"; echo "audacity: the Velmora dialog did not open; the screen is in $out/failure.png" >&2; exit 1; }
  xdotool windowmove "$dialog" 0 0 windowsize "$dialog" 900 1200
  sleep 1.5
}
close_dialog() { xdotool key Escape; sleep 1; }

open_dialog
import -window "$dialog" "$out/defaults.png"
close_dialog
for n in 1 2 3 4 5 6 7 8; do
  open_dialog
  xdotool mousemove 80 20 click 1   # Presets & settings
  sleep 1
  xdotool key Down Down Right      # Factory Presets, its first entry (Defaults)
  sleep 0.8
  for _ in $(seq "$n"); do xdotool key Down; sleep 0.15; done
  sleep 0.5
  import -window root -crop 600x400+0+0 "$out/preset-$n-menu.png"
  xdotool key Return
  sleep 1.5
  import -window "$dialog" "$out/preset-$n.png"
  close_dialog
done
echo "audacity: the dialog's pictures are in $out: defaults.png and preset-N.png (preset-N-menu.png names the preset)"
