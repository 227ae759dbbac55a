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

tag=ardour-panel host=ardour
source tests/manual/lib/desktop.sh
start_xvfb
start_jack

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

host_log="$work/ardour.log"
ardour -n -a "$work/session/check.ardour" >"$host_log" 2>&1 &
pids+=($!)

main=$(find_window "^check - Ardour" 120)
sleep 3
import -window root "$out/ardour-editor.png"
# The mixer (Alt+M), then a double-click on the plugin in the track's strip opens its own panel.
xdotool windowfocus --sync "$main" key alt+m
sleep 2
import -window root "$out/ardour-mixer.png"
click_at "$main" "${VELMORA_STRIP_X:-330}" "${VELMORA_STRIP_Y:-207}" 1 2
plugin_window=$(find_window "^voice: Velmora" 60)
sleep 2
import -window root "$out/ardour-screen.png"

embedded_panel "$plugin_window"
# Panel to host: the session saved after a click on A holds Key = 9.
click_key_a "$main" "$work/session/check.ardour" '<Controllable name="Key" [^>]*value="9"'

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
expect_redrawn "$work/level-early.png" "$work/level-late.png" \
  "Voice 1's level field in the panel followed the automation lane" \
  "Voice 1's level field did not change while its automation lane played"

finish
