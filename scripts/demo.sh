#!/usr/bin/env bash
# Quick start: installs what is missing, builds the plugin and velmora-render into build/,
# renders a sung phrase (built in, or the sound file given) with the default settings and
# two presets into demo/out/, and draws spectrograms with the expected harmony.
#
# Usage: scripts/demo.sh [INPUT] [--update-docs]
#   INPUT          any sound file libsndfile reads (default: a synthesised phrase in C major)
#   --update-docs  also copy the figure to docs/velmora-demo.png, which the README shows
# VELMORA_BUILD_DIR overrides the build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."

input=""
update_docs=0
for arg in "$@"; do
  case "$arg" in
    --update-docs) update_docs=1 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "demo: unknown option $arg" >&2; exit 2 ;;
    *) [ -z "$input" ] || { echo "demo: give at most one input file" >&2; exit 2; }
       input=$arg ;;
  esac
done
if [ -n "$input" ] && [ ! -r "$input" ]; then echo "demo: cannot read $input" >&2; exit 1; fi

bash scripts/install-deps.sh demo
# A file of your own is copied to a float WAV for the figure, which takes ffmpeg.
if [ -n "$input" ] && ! command -v ffmpeg >/dev/null; then bash scripts/apt-install.sh ffmpeg; fi
python=/usr/bin/python3   # the system one has numpy and matplotlib
[ -x "$python" ] || python=python3
build=${VELMORA_BUILD_DIR:-build}
out=demo/out
mkdir -p "$out"

# The build's own messages (such as the notice that the tests are not built without
# GoogleTest) go to a log, shown when a step fails.
log="$out/build.log"
: >"$log"
quietly() {
  "$@" >>"$log" 2>&1 || { echo "demo: '$*' failed; the end of $log:" >&2; tail -n 30 "$log" >&2; exit 1; }
}
echo "demo: configuring $build/"
quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
echo "demo: building the plugin and velmora-render"
quietly cmake --build "$build" -j "$(nproc)" --target velmora velmora-render
render="$build/tools/velmora-render"

notes=()
if [ -z "$input" ]; then
  input="$out/input.wav"
  "$python" scripts/make_demo_input.py "$input" "$out/notes.json"
  notes=("$out/notes.json")
  plot_input=$input
else
  # The renders read the file as it is; the figure reads a float WAV copy of it.
  plot_input="$out/input-copy.wav"
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$input" -c:a pcm_f32le "$plot_input"
fi

echo "demo: rendering with the default settings"
"$render" "$input" "$out/default.wav"

for preset in "Minor choir" "Octave doubler"; do
  echo "demo: rendering with the preset \"$preset\""
  file=$(echo "$preset" | tr 'A-Z ' 'a-z-')
  "$render" "$input" "$out/$file.wav" --preset "$preset"
done

echo "demo: drawing the figure"
"$python" scripts/plot_demo.py "$plot_input" "$out/default.wav" "$out/velmora-demo.png" "${notes[@]}"
if [ "$update_docs" -eq 1 ]; then
  mkdir -p docs
  cp "$out/velmora-demo.png" docs/velmora-demo.png
  echo "demo: copied the figure to docs/velmora-demo.png"
fi

echo
echo "demo: input              $input"
echo "demo: default settings   $out/default.wav"
echo "demo: Minor choir        $out/minor-choir.wav"
echo "demo: Octave doubler     $out/octave-doubler.wav"
echo "demo: figure             $out/velmora-demo.png"
