#!/usr/bin/env bash
# The plugin's editor in a real host: jalv.gtk3 on a private JACK server
# (dummy backend) under Xvfb.
# - The editor opens inside jalv's window.
# - A slider drag, a typed value, a click on a switch and an envelope node's
#   drag reach the plugin: a note then plays, bit for bit, what
#   `thudly render --rate 48000` writes for the editor's kick, which the
#   editor saves with Ctrl+S (keys reach it inside jalv); its "Kick" plays
#   the same kick through the plugin.
# - A preset the host loads (jalv's menu) moves the editor's sliders and
#   envelope: saved again, it renders as that factory kick.
# - Killing the editor leaves jalv running; closing jalv's window ends the
#   editor.
#   editor_jalv_test.sh THUDLY JACK_FLOAT_REC KICK_IN_RECORDING WM_CLOSE
#   (with LV2_PATH naming the build's bundle alone, whose presets are the
#   factory kicks)
set -uo pipefail
thudly=$1 record=$2 holds_kick=$3 wm_close=$4
factory=$(dirname "$0")/../../data/presets
source "$(dirname "$0")/../system/x11_lib.sh"

# A name of its own (the console jalv test may run beside it), the same
# every run: JACK takes over a slot of a name it has seen.
server="thudly-editor-test"
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
jack_pids=()
x_cleanup=$(declare -f cleanup | tail -n +2)
cleanup() {
  # The clients first, then the server: each leaves JACK's shared memory
  # as it found it.
  local i
  for ((i = ${#jack_pids[@]} - 1; i >= 0; i--)); do
    kill "${jack_pids[$i]}" 2>/dev/null
    wait "${jack_pids[$i]}" 2>/dev/null
  done
  eval "$x_cleanup"
}

start_x 1024x768
jackd -r -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pids+=($!)
jack_wait -w -t 10 >/dev/null || fail "no JACK server"

mkdir -p "$work/home"
HOME="$work/home" XDG_RUNTIME_DIR="$work" jalv.gtk3 --jack-name thudly urn:thudly:kick \
  >"$work/jalv.log" 2>&1 &
jalv=$!
jack_pids+=($jalv)

# --- The editor, inside jalv's window ---------------------------------------
editor_window() { xdotool search --onlyvisible --classname '^thudly$' 2>/dev/null | head -n 1; }
editor_shown() { [ -n "$(editor_window)" ]; }
window_pid() { xprop -id "$1" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p'; }
wait_for editor_shown
editor=$(editor_window)
# The windows from the editor's up to the root: jalv's among them, its
# top-level window last.
ancestors=""
w=$editor
root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
while [ -n "$w" ] && [ "$((w))" != "$((root))" ]; do
  top=$w
  w=$(xwininfo -children -id "$w" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  ancestors+=$(xprop -id "$w" WM_CLASS 2>/dev/null)
done
grep -q '"jalv.gtk3"' <<<"$ancestors" || fail "the editor is not inside jalv's window: $(xwininfo -root -tree)"
editor_pid=$(window_pid "$editor")
[ -n "$editor_pid" ] || fail "no editor process"
read -r ex ey < <(xwininfo -id "$editor" | awk '/Absolute upper-left X/ {x = $4}
                                               /Absolute upper-left Y/ {y = $4} END {print x, y}')
# at X Y: the pointer at a point of the editor's designed 561 x 559 panel.
at() { xdotool mousemove $((ex + $1)) $((ey + $2)); }

# --- Edits reach the plugin ------------------------------------------------
# Cutoff typed in, the filter on, Distortion dragged past its right end, an
# envelope node dragged from empty ground at grid (120, 40) to (200, 60)
# (the grid starts 6 pixels into the editor at (12, 236)).
at 530 346 && xdotool click --repeat 2 --delay 80 1
sleep 0.5
xdotool type --delay 20 "990 Hz" && xdotool key Return
at 416 412 && xdotool click 1
at 409 290 && xdotool mousedown 1 && at 480 290 && at 600 290 && xdotool mouseup 1
at 138 282 && xdotool mousedown 1 && at 178 292 && at 218 302 && xdotool mouseup 1

# saved_as FILE: the editor's kick, saved with Ctrl+S and its dialog.
saved_as() {
  rm -f "$1"
  at 300 520 && xdotool click 1  # the editor takes the keys
  xdotool key ctrl+s
  wait_for shown "Save Thudly preset"
  xdotool type --delay 10 "$1" && xdotool key Return
  wait_for test -s "$1"
}
saved_as "$work/edited.tdy"
for line in "Cutoff=45" "Filter=1" "Distortion=200" "px=200" "py=60"; do
  grep -qx "$line" "$work/edited.tdy" || fail "the editor's kick has no $line: $(cat "$work/edited.tdy")"
done
"$thudly" render --rate 48000 "$work/edited.tdy" -o "$work/edited.wav" || fail "render"

# A note at the start of every second; two seconds of the plugin's output.
jack_midiseq notes 48000 0 36 1000 >/dev/null 2>&1 &
jack_pids+=($!)
wait_for sh -c 'jack_lsp | grep -q "^notes:out"'
jack_connect notes:out thudly:events || fail "cannot connect the notes"
"$record" thudly:out "$work/note.f32" 2 || fail "cannot record"
"$holds_kick" "$work/note.f32" "$work/edited.wav" || fail "a note does not play the editor's kick"
jack_disconnect notes:out thudly:events

# "Kick" plays it through the plugin, at full level.
"$record" thudly:out "$work/kick.f32" 1.5 &
recording=$!
sleep 0.3
at 32 172 && xdotool click 1
wait "$recording"
"$holds_kick" "$work/kick.f32" "$work/edited.wav" || fail "\"Kick\" does not play the editor's kick"

# --- The host's changes reach the editor -------------------------------------
# A preset from jalv's menu (its menu bar is over its window's top left):
# whichever it is, the editor's kick, saved, renders as that factory kick.
read -r jx jy < <(xwininfo -id "$top" | awk '/Absolute upper-left X/ {x = $4}
                                                    /Absolute upper-left Y/ {y = $4} END {print x, y}')
xdotool mousemove $((jx + 70)) $((jy + 12)) click 1
sleep 0.5
xdotool key Down Down Down Down Return  # past "Save Preset..." and "Delete ..."
sleep 1
saved_as "$work/host.tdy"
"$thudly" render --rate 48000 "$work/host.tdy" -o "$work/host.wav" || fail "render"
"$thudly" render --rate 48000 "$factory"/*.tdy -o "$work/factory" || fail "render the factory kicks"
match=""
for kick in "$work/factory"/*.wav; do cmp -s "$kick" "$work/host.wav" && match=$(basename "$kick"); done
[ -n "$match" ] || fail "after a host preset the editor shows no factory kick: $(cat "$work/host.tdy")"

# --- The editor's end ----------------------------------------------------------
kill -KILL "$editor_pid"
sleep 1
kill -0 "$jalv" 2>/dev/null || fail "jalv ended with the editor"
kill "$jalv"
wait "$jalv" 2>/dev/null
# (jalv cannot open a plugin's UI again; the Xlib host's test does.) A new
# jalv, whose window closes as a window manager closes it.
HOME="$work/home" XDG_RUNTIME_DIR="$work" jalv.gtk3 --jack-name thudly urn:thudly:kick \
  >"$work/jalv2.log" 2>&1 &
jack_pids+=($!)
wait_for editor_shown
w=$(editor_window)
editor_pid=$(window_pid "$w")
while [ "$((w))" != "$((root))" ]; do
  top=$w
  w=$(xwininfo -children -id "$w" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
done
"$wm_close" "$top"
wait_for sh -c "! kill -0 $editor_pid"
echo "1 passed: embedded, edits played bit for bit (\"$match\" from the host's menu), the editor's end"
