#!/usr/bin/env bash
# A check to run by hand (it drives a desktop host with synthetic mouse clicks, so it is no part
# of the test suite): opens the built bundle's panel in Qtractor under a private X server (Xvfb)
# on a private JACK server (dummy backend) and checks that
# - Qtractor embeds the panel (the panel's window is a child of Qtractor's plugin window);
# - a click on the key A in the panel reaches Qtractor's control (saved in the session as 9);
# - a tempo set in Qtractor reaches the panel (the panel's tempo field is drawn anew).
# It leaves screenshots for a person to look at in OUT_DIR.
#
# Qtractor will not start its engine without an ALSA sequencer, which a machine without sound
# hardware (a container, CI) lacks; a small stand-in library, loaded with LD_PRELOAD, answers
# the sequencer calls with "no clients, no events".
#
# Usage: bash tests/manual/qtractor.sh [BUILD_DIR] [OUT_DIR]
#        (defaults build/ and a new temporary folder; installs qtractor, jackd2, Xvfb, xdotool)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
out=${2:-$(mktemp -d)}
mkdir -p "$out"
bash scripts/apt-install.sh qtractor jackd2 xvfb xdotool x11-utils imagemagick libasound2-dev gcc
[ -f "$build/lv2/velmora.lv2/velmora_ui.so" ] || { echo "qtractor: no panel in $build/lv2" >&2; exit 1; }

work=$(mktemp -d)
pids=()
# Stops the programs last started first. Qtractor, which may ask whether to save, is killed
# outright; JACK is asked to stop, since a killed server leaves its entry in JACK's table of
# servers (in /dev/shm), and that table is small.
cleanup() {
  [ -n "${qtractor_pid:-}" ] && kill -9 "$qtractor_pid" 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
verdict() {  # verdict OK|FAIL TEXT
  [ "$1" = ok ] || failures=$((failures + 1))
  printf 'qtractor: %-4s %s\n' "$1" "$2"
}

cat >"$work/noseq.c" <<'EOF'
#include <alsa/asoundlib.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int fds[2] = {-1, -1};
static int ports;
int snd_seq_open(snd_seq_t **h, const char *n, int s, int m)
{
    (void)n; (void)s; (void)m;
    if (fds[0] < 0 && pipe(fds) != 0) return -errno;
    *h = (snd_seq_t *)malloc(64);
    return 0;
}
int snd_seq_close(snd_seq_t *h) { free(h); return 0; }
int snd_seq_client_id(snd_seq_t *h) { (void)h; return 128; }
int snd_seq_set_client_name(snd_seq_t *h, const char *n) { (void)h; (void)n; return 0; }
int snd_seq_alloc_queue(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_free_queue(snd_seq_t *h, int q) { (void)h; (void)q; return 0; }
int snd_seq_control_queue(snd_seq_t *h, int q, int t, int v, snd_seq_event_t *e) { (void)h; (void)q; (void)t; (void)v; (void)e; return 0; }
int snd_seq_create_simple_port(snd_seq_t *h, const char *n, unsigned c, unsigned t) { (void)h; (void)n; (void)c; (void)t; return ports++; }
int snd_seq_delete_simple_port(snd_seq_t *h, int p) { (void)h; (void)p; return 0; }
int snd_seq_drain_output(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_drop_input(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_drop_output(snd_seq_t *h) { (void)h; return 0; }
int snd_seq_event_input(snd_seq_t *h, snd_seq_event_t **e) { (void)h; *e = NULL; return -EAGAIN; }
int snd_seq_event_input_pending(snd_seq_t *h, int f) { (void)h; (void)f; return 0; }
int snd_seq_event_output(snd_seq_t *h, snd_seq_event_t *e) { (void)h; (void)e; return 0; }
int snd_seq_event_output_direct(snd_seq_t *h, snd_seq_event_t *e) { (void)h; (void)e; return 0; }
int snd_seq_get_any_client_info(snd_seq_t *h, int c, snd_seq_client_info_t *i) { (void)h; (void)c; (void)i; return -ENOENT; }
int snd_seq_get_any_port_info(snd_seq_t *h, int c, int p, snd_seq_port_info_t *i) { (void)h; (void)c; (void)p; (void)i; return -ENOENT; }
int snd_seq_get_port_info(snd_seq_t *h, int p, snd_seq_port_info_t *i) { (void)h; (void)p; memset(i, 0, snd_seq_port_info_sizeof()); return 0; }
int snd_seq_set_port_info(snd_seq_t *h, int p, snd_seq_port_info_t *i) { (void)h; (void)p; (void)i; return 0; }
int snd_seq_get_queue_status(snd_seq_t *h, int q, snd_seq_queue_status_t *s) { (void)h; (void)q; memset(s, 0, snd_seq_queue_status_sizeof()); return 0; }
int snd_seq_get_queue_tempo(snd_seq_t *h, int q, snd_seq_queue_tempo_t *t) { (void)h; (void)q; memset(t, 0, snd_seq_queue_tempo_sizeof()); return 0; }
int snd_seq_set_queue_tempo(snd_seq_t *h, int q, snd_seq_queue_tempo_t *t) { (void)h; (void)q; (void)t; return 0; }
int snd_seq_set_queue_timer(snd_seq_t *h, int q, snd_seq_queue_timer_t *t) { (void)h; (void)q; (void)t; return 0; }
int snd_seq_poll_descriptors_count(snd_seq_t *h, short e) { (void)h; (void)e; return 1; }
int snd_seq_poll_descriptors(snd_seq_t *h, struct pollfd *p, unsigned int n, short e)
{
    (void)h;
    if (n < 1) return 0;
    p[0].fd = fds[0];
    p[0].events = e;
    p[0].revents = 0;
    return 1;
}
int snd_seq_query_next_client(snd_seq_t *h, snd_seq_client_info_t *i) { (void)h; (void)i; return -ENOENT; }
int snd_seq_query_next_port(snd_seq_t *h, snd_seq_port_info_t *i) { (void)h; (void)i; return -ENOENT; }
int snd_seq_query_port_subscribers(snd_seq_t *h, snd_seq_query_subscribe_t *s) { (void)h; (void)s; return -ENOENT; }
int snd_seq_remove_events(snd_seq_t *h, snd_seq_remove_events_t *r) { (void)h; (void)r; return 0; }
int snd_seq_subscribe_port(snd_seq_t *h, snd_seq_port_subscribe_t *s) { (void)h; (void)s; return 0; }
int snd_seq_unsubscribe_port(snd_seq_t *h, snd_seq_port_subscribe_t *s) { (void)h; (void)s; return 0; }
EOF
gcc -shared -fPIC -O1 -o "$work/noseq.so" "$work/noseq.c"

# Xvfb picks a free display itself and writes its number once it accepts connections.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "qtractor: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

export JACK_DEFAULT_SERVER="velmora-qtractor-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { echo "qtractor: JACK did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

# A session of one audio track with the plugin on it, at the plugin's defaults (C major).
mkdir -p "$work/session" "$work/home"
cat >"$work/session/check.qtr" <<EOF
<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="check">
 <properties>
  <directory>$work/session</directory>
  <sample-rate>48000</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <devices>
  <audio-engine>
   <audio-bus mode="duplex" name="Master"><channels>2</channels><auto-connect>1</auto-connect></audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track type="audio" name="Track 1">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>
   <view><height>96</height></view>
   <plugins>
    <plugin type="LV2">
     <filename>https://velmora.audio/plugins/velmora</filename>
     <index>0</index>
     <label>Velmora</label>
     <activated>1</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
EOF

HOME="$work/home" LD_PRELOAD="$work/noseq.so" LV2_PATH="$build/lv2:/usr/lib/lv2" \
  qtractor "$work/session/check.qtr" >"$work/qtractor.log" 2>&1 &
qtractor_pid=$!
pids+=($!)

# The first window whose name matches, once it is mapped (up to 30 s).
find_window() {
  local id
  for _ in $(seq 60); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  import -window root "$out/qtractor-no-window.png" || true
  echo "qtractor: no window named '$1' (the screen: $out/qtractor-no-window.png); Qtractor's log ends:" >&2
  tail -n 20 "$work/qtractor.log" >&2
  xwininfo -root -tree | grep -i qtractor | head >&2 || true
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

main=$(find_window "check[.]qtr")
sleep 3   # the session's engine and the plugin start
# The track's plugin list sits in the track list's bus column; a double-click on the plugin opens
# its own panel.
click_at "$main" 180 183 1 2
plugin_window=$(find_window "Velmora - Track 1")
sleep 2
import -window root "$out/qtractor-screen.png"

# Embedded: the panel is a window of its own X connection (the panel's), inside Qtractor's window.
panel=$(xwininfo -children -id "$plugin_window" | awk '/^ +0x[0-9a-f]+ .*900x500/ {print $1; exit}')
if [ -n "$panel" ]; then
  verdict ok "the panel is embedded in Qtractor's window ($panel inside $(printf '0x%x' "$plugin_window"))"
else
  verdict FAIL "no 900x500 panel window inside Qtractor's plugin window"
  xwininfo -tree -id "$plugin_window" >&2
  exit 1
fi
import -window "$panel" "$out/qtractor-panel.png"

# Panel to host: a click on the key A (a white key near the keyboard's right end).
click_at "$panel" 191 215
import -window "$panel" "$out/qtractor-panel-key-a.png"
xdotool windowfocus --sync "$main" key ctrl+s
sleep 2
if grep -Eq '<param [^>]*name="Key"[^>]*>9</param>' "$work/session/check.qtr"; then
  verdict ok "a click on A in the panel set Qtractor's Key control to 9"
else
  verdict FAIL "Qtractor's saved Key control is not 9 after a click on A:"
  grep 'name="Key"' "$work/session/check.qtr" >&2 || true
fi

# Host to panel: the session tempo, set in Qtractor's tempo box, reaches the designated tempo
# port while the transport rolls; the panel's tempo field then shows 90 BPM "from host".
import -window "$panel" -crop 170x60+720+410 +repage "$work/tempo-before.png"
click_at "$main" 520 77 1 2
xdotool key ctrl+a type 90
xdotool key Return
sleep 0.5
xdotool windowfocus --sync "$main" key space
sleep 3
xdotool key space
import -window "$panel" "$out/qtractor-panel-tempo-90.png"
import -window "$panel" -crop 170x60+720+410 +repage "$work/tempo-after.png"
changed=$(compare -metric AE "$work/tempo-before.png" "$work/tempo-after.png" null: 2>&1 || true)
if [ "${changed%% *}" -gt 50 ] 2>/dev/null; then
  verdict ok "the panel's tempo field changed after Qtractor's tempo was set to 90 ($changed pixels)"
else
  verdict FAIL "the panel's tempo field did not change after Qtractor's tempo was set to 90"
fi

echo "qtractor: screenshots in $out (look at them: qtractor-panel*.png)"
echo "qtractor: failures $failures"
[ "$failures" = 0 ]
