#!/usr/bin/env bash
# The plugin's editor in a real host: jalv.gtk3 on a private JACK server
# (dummy backend) under Xvfb, first with Openbox as the window manager (it
# focuses the host's window at every click in it), then with xfwm4 and with
# no window manager.
# - The editor opens inside jalv's window.
# - A slider drag, a typed value, a click on a switch and an envelope node's
#   drag reach the plugin, and Ctrl+Z takes back a click on a radio button:
#   a note then plays, bit for bit, what `thudly render --rate 48000` writes
#   for the editor's kick, which the editor saves with Ctrl+S; its "Kick",
#   and Space, play the same kick through the plugin.
# - A preset the host loads (jalv's menu) moves the editor's sliders and
#   envelope: saved again, it renders as that factory kick. The click on
#   jalv's menu leaves the keyboard to jalv.
# - Killing the editor leaves jalv running; closing jalv's window ends the
#   editor.
# - Under xfwm4 and with no window manager, a typed value and Ctrl+S reach
#   the editor too.
#   editor_jalv_test.sh THUDLY JACK_FLOAT_REC KICK_IN_RECORDING WM_CLOSE
#   (with LV2_PATH naming the build's bundle alone, whose presets are the
#   factory kicks)
set -uo pipefail
thudly=$1 record=$2 holds_kick=$3 wm_close=$4
factory=$(dirname "$0")/../../data/presets
source "$(dirname "$0")/../system/x11_lib.sh"
source "$(dirname "$0")/jack_lib.sh"
# Nothing here writes to the user's home: the window managers get one of
# their own, and each jalv another (see open_jalv).
export HOME="$work/wm" XDG_RUNTIME_DIR="$work" NO_AT_BRIDGE=1
mkdir -p "$HOME"
wm="" bus=""
x_cleanup=$(declare -f cleanup | tail -n +2)
cleanup() {
  stop_jack
  stop_wm
  eval "$x_cleanup"
}

# start_wm COMMAND...: a window manager, once it manages the screen.
start_wm() {
  "$@" >"$work/wm.log" 2>&1 &
  wm=$!
  wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}
stop_wm() {
  local pid
  for pid in $wm $bus; do
    end_process "$pid"
  done
  wm="" bus=""
  xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null
}

start_x 1024x768
# A name of its own: the console jalv test may run beside it.
start_jack thudly-editor-test "$work/jackd.log"

editor_window() { xdotool search --onlyvisible --classname '^thudly$' 2>/dev/null | head -n 1; }
editor_shown() { [ -n "$(editor_window)" ]; }
window_pid() { xprop -id "$1" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p'; }
# origin WINDOW: its upper left corner on the screen.
origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                           END {print x, y}'
}
root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')

# open_jalv NAME: a new jalv with the plugin's editor inside its window,
# in a home folder of its own, $work/NAME; sets jalv, editor, editor_pid,
# ex and ey (the editor's origin), host (jalv's top-level window, the last
# of jalv's class on the way to the root: a window manager's frame may hold
# it) and presets (the editor's folder of presets).
open_jalv() {
  export HOME="$work/$1"
  presets="$HOME/Thudly/Presets"
  mkdir -p "$HOME"
  jalv.gtk3 --jack-name thudly urn:thudly:kick >"$work/$1.log" 2>&1 &
  jalv=$!
  jack_pids+=($jalv)
  wait_for editor_shown
  editor=$(editor_window)
  host=""
  local w=$editor
  while [ -n "$w" ] && [ "$((w))" != "$((root))" ]; do
    w=$(xwininfo -children -id "$w" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"jalv.gtk3"' && host=$w
  done
  [ -n "$host" ] || fail "the editor is not inside jalv's window: $(xwininfo -root -tree)"
  editor_pid=$(window_pid "$editor")
  [ -n "$editor_pid" ] || fail "no editor process"
  read -r ex ey < <(origin "$editor")
}
# at X Y: the pointer at a point of the editor's designed 561 x 559 panel.
at() { xdotool mousemove $((ex + $1)) $((ey + $2)); }
# type_value X Y TEXT: a double click on the value at X Y, TEXT typed into
# its field, and Return.
type_value() {
  at "$1" "$2" && xdotool click --repeat 2 --delay 80 1
  sleep 0.5
  xdotool type --delay 20 "$3" && xdotool key Return
}
# saved_as NAME: the editor's kick, saved with Ctrl+S as NAME in its folder
# of presets, after a click on the editor's bare ground (the keys go where
# the user clicked). A name of its own each time: the dialog's completion
# would pop up over a name it has seen, and may take a key typed meanwhile.
saved_as() {
  at 530 440 && xdotool click 1
  sleep 0.3
  xdotool key ctrl+s
  wait_for shown "Save Thudly preset"
  xdotool type --delay 10 "$1" && xdotool key Return
  wait_for test -s "$presets/$1.tdy"
}
# has FILE LINE...: whether the saved kick holds each line.
has() {
  local file=$1 line
  shift
  for line in "$@"; do
    grep -qx "$line" "$file" || fail "the editor's kick has no $line${wm_name:+ ($wm_name)}: $(cat "$file")"
  done
}

# record_while FILE SECONDS ACTION...: records the plugin's output for SECONDS
# and runs ACTION once the recorder is connected, so that on a busy machine
# the kick never plays before the recording begins.
record_while() {
  local file=$1 seconds=$2
  shift 2
  "$record" thudly:out "$file" "$seconds" &
  local recording=$!
  wait_for sh -c 'jack_lsp -c thudly:out | grep -q float_rec'
  "$@"
  wait "$recording" || fail "cannot record"
}

# --- The editor, inside jalv's window, under Openbox -------------------------
wm_name=openbox
start_wm openbox
open_jalv openbox

# --- Edits reach the plugin ------------------------------------------------
# Cutoff typed in, the filter on, Distortion dragged past its right end, an
# envelope node dragged from empty ground at grid (120, 40) to (200, 60)
# (the grid starts 6 pixels into the editor at (12, 236)), Sweeptype B
# chosen and taken back.
type_value 530 346 "990 Hz"
at 416 412 && xdotool click 1
at 409 290 && xdotool mousedown 1 && at 480 290 && at 600 290 && xdotool mouseup 1
at 138 282 && xdotool mousedown 1 && at 178 292 && at 218 302 && xdotool mouseup 1
at 448 108 && xdotool click 1
sleep 0.3
xdotool key ctrl+z
saved_as edited
has "$presets/edited.tdy" "Cutoff=45" "Filter=1" "Distortion=200" "px=200" "py=60" "Sweeptype=A"
"$thudly" render --rate 48000 "$presets/edited.tdy" -o "$work/edited.wav" || fail "render"

# A note at the start of every second; two seconds of the plugin's output.
jack_midiseq notes 48000 0 36 1000 >/dev/null 2>&1 &
jack_pids+=($!)
wait_for sh -c 'jack_lsp | grep -q "^notes:out"'
jack_connect notes:out thudly:events || fail "cannot connect the notes"
"$record" thudly:out "$work/note.f32" 2 || fail "cannot record"
"$holds_kick" "$work/note.f32" "$work/edited.wav" || fail "a note does not play the editor's kick"
jack_disconnect notes:out thudly:events

# "Kick" plays it through the plugin, at full level.
record_while "$work/kick.f32" 1.5 sh -c "xdotool mousemove $((ex + 32)) $((ey + 172)) click 1"
"$holds_kick" "$work/kick.f32" "$work/edited.wav" || fail "\"Kick\" does not play the editor's kick"
# Space plays it too: the keyboard is still in the editor.
record_while "$work/space.f32" 1.5 xdotool key space
"$holds_kick" "$work/space.f32" "$work/edited.wav" || fail "Space does not play the editor's kick"

# --- The host's changes reach the editor -------------------------------------
# A preset from jalv's menu (its menu bar is over its window's top left):
# whichever it is, the editor's kick, saved, renders as that factory kick.
read -r jx jy < <(origin "$host")
xdotool mousemove $((jx + 70)) $((jy + 12)) click 1
sleep 0.5
xdotool key Down Down Down Down Return  # past "Save Preset..." and "Delete ..."
sleep 1
[ "$(xdotool getwindowfocus -f)" != "$((editor))" ] || fail "a click on jalv's menu left the keyboard in the editor"
saved_as host
"$thudly" render --rate 48000 "$presets/host.tdy" -o "$work/host.wav" || fail "render"
"$thudly" render --rate 48000 "$factory"/*.tdy -o "$work/factory" || fail "render the factory kicks"
match=""
for kick in "$work/factory"/*.wav; do cmp -s "$kick" "$work/host.wav" && match=$(basename "$kick"); done
[ -n "$match" ] || fail "after a host preset the editor shows no factory kick: $(cat "$presets/host.tdy")"

# --- The editor's end ----------------------------------------------------------
kill -KILL "$editor_pid"
sleep 1
kill -0 "$jalv" 2>/dev/null || fail "jalv ended with the editor"
end_process "$jalv"

# --- Keys under xfwm4, and with no window manager ---------------------------------
# (jalv cannot open a plugin's UI again; the Xlib host's test does.) A new
# jalv each time, the last one's window closed as a window manager closes
# it.
# keys_reach_the_editor: a typed value and Ctrl+S reach the editor.
keys_reach_the_editor() {
  type_value 530 346 "990 Hz"
  saved_as typed
  has "$presets/typed.tdy" "Cutoff=45"
}
stop_wm
wm_name=xfwm4
bus_address="unix:path=$work/bus"
dbus-daemon --session --nofork --address="$bus_address" >"$work/bus.log" 2>&1 &
bus=$!
wait_for test -S "$work/bus"
start_wm env DBUS_SESSION_BUS_ADDRESS="$bus_address" xfwm4 --compositor=off
open_jalv xfwm4
keys_reach_the_editor
end_process "$jalv"
stop_wm

wm_name="no window manager"
open_jalv bare
keys_reach_the_editor
"$wm_close" "$host"
wait_for sh -c "! kill -0 $editor_pid"
echo "1 passed: embedded, edits and keys under Openbox played bit for bit (\"$match\" from the host's menu), keys under xfwm4 and no window manager, the editor's end"
