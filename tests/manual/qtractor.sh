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

tag=qtractor host=qtractor
source tests/manual/lib/desktop.sh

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

start_xvfb
start_jack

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

host_log="$work/qtractor.log"
HOME="$work/home" LD_PRELOAD="$work/noseq.so" LV2_PATH="$build/lv2:/usr/lib/lv2" \
  qtractor "$work/session/check.qtr" >"$host_log" 2>&1 &
kill_first=$!  # Qtractor may ask whether to save: it is killed outright
pids+=($!)

main=$(find_window "check[.]qtr")
sleep 3   # the session's engine and the plugin start
# The track's plugin list sits in the track list's bus column; a double-click on the plugin opens
# its own panel.
click_at "$main" 180 183 1 2
plugin_window=$(find_window "Velmora - Track 1")
sleep 2
import -window root "$out/qtractor-screen.png"

embedded_panel "$plugin_window"
# Panel to host: the session saved after a click on A holds Key = 9.
click_key_a "$main" "$work/session/check.qtr" '<param [^>]*name="Key"[^>]*>9</param>'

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
expect_redrawn "$work/tempo-before.png" "$work/tempo-after.png" \
  "the panel's tempo field changed after Qtractor's tempo was set to 90" \
  "the panel's tempo field did not change after Qtractor's tempo was set to 90"

finish
