#!/usr/bin/env bash
# A check to run by hand (Ardour is large, so it is no part of the test suite): loads the built
# bundle into a headless Ardour session on a JACK dummy server and checks that
# - every enumerated control keeps all its entries (Ardour keys the entries by label under a
#   comparison that takes "1/8" and "1/8 T" for the same label, so such labels would vanish);
# - the tempo control follows the session tempo (90 BPM).
#
# Usage: bash tests/manual/ardour.sh [BUILD_DIR]   (default build/; installs ardour and jackd2)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
bash scripts/apt-install.sh ardour jackd2

work=$(mktemp -d)
server=velmora-check-$$
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null; rm -rf "$work"' EXIT
sleep 2

cat >"$work/check.lua" <<'EOF'
local uri = "https://velmora.audio/plugins/velmora"
local expected = { key = 12, scale = 9, interval = 15, sync = 18 }
assert(AudioEngine:set_backend("JACK", "", ""), "no JACK")
assert(create_session(WORK .. "/session", "check", 48000), "no session")
local track = Session:new_audio_track(1, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "Ardour does not find " .. uri)
track:add_processor_by_index(proc, 0, nil, true)
local plugin = proc:to_insert():plugin(0)
local failures, control, tempo_control = 0, 0, nil
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_input(i) and plugin:parameter_is_control(i) then
    local _, pd = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    local symbol = plugin:parameter_label(i)
    local count = 0
    for _ in pairs(ARDOUR.LuaAPI.desc_scale_points(pd[2])) do count = count + 1 end
    for stem, want in pairs(expected) do
      if string.find(string.lower(pd[2].label), stem) and count > 0 then
        local verdict = count == want and "ok  " or "FAIL"
        if count ~= want then failures = failures + 1 end
        print(string.format("ardour: %s %s: %d of %d entries", verdict, pd[2].label, count, want))
      end
    end
    if pd[2].label == "Tempo" then tempo_control = control end
    control = control + 1
  end
end
local map = Temporal.TempoMap.write_copy()
map:set_tempo(Temporal.Tempo(90, 90, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
ARDOUR.LuaAPI.usleep(1000000)  -- the engine runs the plugin meanwhile
local tempo = ARDOUR.LuaAPI.get_processor_param(proc, tempo_control, true)
print(string.format("ardour: %s tempo in a 90 BPM session: %g", tempo == 90 and "ok  " or "FAIL", tempo))
if tempo ~= 90 then failures = failures + 1 end
close_session()
print("ardour: failures " .. failures)
EOF
sed -i "1i WORK = \"$work\"" "$work/check.lua"

JACK_DEFAULT_SERVER=$server LV2_PATH="$build/lv2:/usr/lib/lv2" timeout 300 ardour7-lua "$work/check.lua" \
  >"$work/ardour.log" 2>&1 || true
grep '^ardour: ' "$work/ardour.log" || { tail -20 "$work/ardour.log"; exit 1; }
grep -q '^ardour: failures 0$' "$work/ardour.log"
