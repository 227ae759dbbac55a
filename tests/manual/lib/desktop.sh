# Shared steps of the checks that drive a desktop host's window under a private X server and a
# private JACK server (sourced, not run). The sourcing script sets `tag` (its name in messages),
# `host` (the host's name, which starts each screenshot's name) and `out` (where screenshots
# go), and may set `host_log` (the host's log, shown when a window does not come up) and
# `kill_first` (a process to kill outright before the others stop).

work=$(mktemp -d)
pids=()
failures=0
# Stops the programs last started first; JACK is asked to stop, since a killed server leaves
# its entry in JACK's small table of servers (in /dev/shm).
cleanup() {
  [ -n "${kill_first:-}" ] && kill -9 "$kill_first" 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

verdict() {  # verdict ok|FAIL TEXT
  [ "$1" = ok ] || failures=$((failures + 1))
  printf '%s: %-4s %s\n' "$tag" "$1" "$2"
}

# Xvfb picks a free display itself and writes its number once it accepts connections.
start_xvfb() {  # start_xvfb: a 1600x1000 screen, exported as DISPLAY
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 5>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$tag: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
}

start_jack() {  # start_jack: a dummy-backend server of this check's own, at 48 kHz
  export JACK_DEFAULT_SERVER="velmora-$tag-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
  pids+=($!)
  jack_wait -w -t 10 >/dev/null 2>&1 || { echo "$tag: JACK did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }
}

find_window() {  # find_window REGEX [SECONDS]: the first mapped window whose name matches
  local id
  for _ in $(seq $((${2:-30} * 2))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  import -window root "$out/$host-no-window.png" || true
  echo "$tag: no window named '$1' (the screen: $out/$host-no-window.png); the host's log ends:" >&2
  [ -n "${host_log:-}" ] && tail -n 20 "$host_log" >&2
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

# embedded_panel WINDOW: sets `panel` to the panel's window (900x500) among WINDOW's
# descendants, with a verdict; exits when there is none, since every later step needs it.
embedded_panel() {
  panel=$(xwininfo -tree -id "$1" | awk '/^ +0x[0-9a-f]+ .*900x500\+0\+0/ {id=$1} END {print id}')
  if [ -z "$panel" ]; then
    verdict FAIL "no 900x500 panel window inside the $host plugin window"
    xwininfo -tree -id "$1" >&2
    exit 1
  fi
  verdict ok "the panel is embedded in the $host plugin window ($panel inside $(printf '0x%x' "$1"))"
  import -window "$panel" "$out/$host-panel.png"
}

# click_key_a MAIN SESSION PATTERN: a click on the key A in the panel, the session saved
# (Ctrl+S in the host's MAIN window), and a verdict on whether the saved SESSION file matches
# PATTERN (the Key control at 9).
click_key_a() {
  click_at "$panel" 191 215
  import -window "$panel" "$out/$host-panel-key-a.png"
  xdotool windowfocus --sync "$1" key ctrl+s
  sleep 2
  if grep -Eq "$3" "$2"; then
    verdict ok "a click on A in the panel set the $host Key control to 9"
  else
    verdict FAIL "the $host saved Key control is not 9 after a click on A:"
    grep 'name="Key"' "$2" >&2 || true
  fi
}

# expect_redrawn BEFORE AFTER OK FAIL: a verdict on whether two pictures of the same place
# differ in more than 50 pixels (OK, with the count) or not (FAIL).
expect_redrawn() {
  local changed
  changed=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  changed=${changed%% *}
  if [ "$changed" -gt 50 ] 2>/dev/null; then
    verdict ok "$3 ($changed pixels changed)"
  else
    verdict FAIL "$4"
  fi
}

finish() {
  echo "$tag: screenshots in $out (look at them: $host-panel*.png)"
  echo "$tag: failures $failures"
  [ "$failures" = 0 ]
}
