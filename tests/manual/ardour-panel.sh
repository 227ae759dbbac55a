#!/usr/bin/env bash
# A check to run by hand (it drives Ardour's window with synthetic mouse clicks, so it is no part
# of the test suite): opens the built bundle's panel in Ardour 7 under a private X server (Xvfb)
# on a private JACK server (dummy backend) and checks that
# - Ardour embeds the panel (the panel's window is a child of Ardour's plugin window);
# - a click on the key A in the panel reaches Ardour's control (saved in the session as 9);
# - the panel follows an automation lane on Voice 1's level while the session plays.
# It leaves screenshots for a person to look at in OUT_DIR.
#
# Usage: bash tests/manual/ardour-panel.sh [BUILD_DIR] [OUT_DIR]
#        (defaults build/ and a new temporary folder; installs ardour, jackd2, Xvfb, xdotool)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
out=${2:-$(mktemp -d)}
mkdir -p "$out"
bash scripts/apt-install.sh ardour jackd2 xvfb xdotool x11-utils imagemagick
[ -f "$build/lv2/velmora.lv2/velmora_ui.so" ] || { echo "ardour-panel: no panel in $build/lv2" >&2; exit 1; }

work=$(mktemp -d)
pids=()
# Stops the programs last started first; JACK is asked to stop, since a killed server leaves its
# entry in JACK's small table of servers (in /dev/shm).
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
verdict() {  # verdict ok|FAIL TEXT
  [ "$1" = ok ] || failures=$((failures + 1))
  printf 'ardour-panel: %-4s %s\n' "$1" "$2"
}

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "ardour-panel: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

export JACK_DEFAULT_SERVER="velmora-ardour-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { echo "ardour-panel: JACK did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

export HOME="$work/home" LV2_PATH="$build/lv2:/usr/lib/lv2"
mkdir -p "$HOME"

# The session: one track with the plugin, and Voice 1's level automated (playing) from -60 dB
# over the first 2 s up to +12 dB from 4 s on.
cat >"$work/make.lua" <<EOF
assert(AudioEngine:set_backend("JACK", "", ""), "no JACK")
assert(create_session("$work/session", "check", 48000), "no session")
local track = Session:new_audio_track(1, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "https://velmora.audio/plugins/velmora", ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "no plugin")
track:add_processor_by_index(proc, 0, nil, true)
-- Voice 1's level is the plugin's port 12 (its tenth control).
local _, cl, pd = ARDOUR.LuaAPI.plugin_automation(proc, 9)
assert(pd.label == "Voice 1 level", "the tenth control is " .. pd.label)
local ac = proc:to_automatable():automation_control(
  Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 12), false)
assert(not ac:isnil(), "no automation control")
cl:add(Temporal.timepos_t(0), -60, false, false)
cl:add(Temporal.timepos_t(2 * 48000), -60, false, false)
cl:add(Temporal.timepos_t(4 * 48000), 12, false, false)
ac:set_automation_state(ARDOUR.AutoState.Play)
Session:save_state("", false, false, false, false, false)
print("ardour-panel: session made")
close_session()
EOF
timeout 120 ardour7-lua "$work/make.lua" >"$work/make.log" 2>&1 || true
grep -q '^ardour-panel: session made' "$work/make.log" || { tail -20 "$work/make.log" >&2; exit 1; }

# Ardour's settings: the JACK backend remembered as the last one used, so that Ardour connects
# to the running server without asking, and no warning about the locked-memory limit.
mkdir -p "$HOME/.config/ardour7"
touch "$HOME/.config/ardour7/.a7"
cat >"$HOME/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config/>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000"
               buffer-size="1024" n-periods="2" input-latency="0" output-latency="0" lm-input=""
               lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1"><MIDIDevices/></State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
printf '<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <no-memory-warning/>\n</instant>\n' \
  >"$HOME/.config/ardour7/instant.xml"

ardour -n -a "$work/session/check.ardour" >"$work/ardour.log" 2>&1 &
pids+=($!)

find_window() {  # find_window REGEX [SECONDS]: the first mapped window whose name matches
  local id
  for _ in $(seq $((${2:-60} * 2))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  import -window root "$out/ardour-no-window.png" || true
  echo "ardour-panel: no window named '$1' (the screen: $out/ardour-no-window.png); Ardour's log ends:" >&2
  tail -n 20 "$work/ardour.log" >&2
  return 1
}
origin() {  # origin WINDOW: the window's top-left corner on the screen, as "X Y"
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}
click_at() {  # click_at WINDOW X Y [BUTTON] [REPEAT]: a click at a point of the window
  local ox oy
  read -r ox oy < <(origin "$1")
  xdotool mousemove $((ox + $2)) $((oy + $3)) sleep 0.2 click --repeat "${5:-1}" --delay 100 "${4:-1}"
  sleep 1
}

main=$(find_window "^check - Ardour" 120)
sleep 3
import -window root "$out/ardour-editor.png"
# The mixer (Alt+M), then a double-click on the plugin in the track's strip opens its own panel.
xdotool windowfocus --sync "$main" key alt+m
sleep 2
import -window root "$out/ardour-mixer.png"
click_at "$main" "${VELMORA_STRIP_X:-330}" "${VELMORA_STRIP_Y:-207}" 1 2
plugin_window=$(find_window "^voice: Velmora")
sleep 2
import -window root "$out/ardour-screen.png"

panel=$(xwininfo -tree -id "$plugin_window" | awk '/^ +0x[0-9a-f]+ .*900x500\+0\+0/ {id=$1} END {print id}')
if [ -n "$panel" ]; then
  verdict ok "the panel is embedded in Ardour's plugin window ($panel inside $(printf '0x%x' "$plugin_window"))"
else
  verdict FAIL "no 900x500 panel window inside Ardour's plugin window"
  xwininfo -tree -id "$plugin_window" >&2
  exit 1
fi
import -window "$panel" "$out/ardour-panel.png"

# Panel to host: a click on the key A, then the session saved (Ctrl+S) holds Key = 9.
click_at "$panel" 191 215
import -window "$panel" "$out/ardour-panel-key-a.png"
xdotool windowfocus --sync "$main" key ctrl+s
sleep 2
if grep -Eq '<Controllable name="Key" [^>]*value="9"' "$work/session/check.ardour"; then
  verdict ok "a click on A in the panel set Ardour's Key control to 9"
else
  verdict FAIL "Ardour's saved Key control is not 9 after a click on A:"
  grep '<Controllable name="Key"' "$work/session/check.ardour" >&2 || true
fi

# Host to panel: the transport rolls from the start; Voice 1's level field is drawn at -60 dB
# (shown as off) in the first second and at +12 dB after the fifth.
level_field=120x30+60+345
xdotool windowfocus --sync "$main" key Home space
sleep 1
import -window "$panel" -crop "$level_field" +repage "$work/level-early.png"
import -window "$panel" "$out/ardour-panel-automation-early.png"
sleep 4.5
import -window "$panel" -crop "$level_field" +repage "$work/level-late.png"
import -window "$panel" "$out/ardour-panel-automation-late.png"
xdotool windowfocus --sync "$main" key space
changed=$(compare -metric AE "$work/level-early.png" "$work/level-late.png" null: 2>&1 || true)
if [ "${changed%% *}" -gt 50 ] 2>/dev/null; then
  verdict ok "Voice 1's level field in the panel followed the automation lane ($changed pixels changed)"
else
  verdict FAIL "Voice 1's level field did not change while its automation lane played"
fi

echo "ardour-panel: screenshots in $out (look at them: ardour-panel*.png)"
echo "ardour-panel: failures $failures"
[ "$failures" = 0 ]
