#!/usr/bin/env bash
# A close request from the window manager (a WM_DELETE_WINDOW message, sent
# by wm_close since Xvfb has no window manager) ends the real program,
# whatever it is doing: idle, looping a kick, after "Always on top", with a
# file dialog open, in the middle of a drag-out. With a kick that cannot be
# kept it asks first, and a second request closes it anyway.
#   close_x11_test.sh THUDLY WM_CLOSE
set -euo pipefail
thudly="$1"
wm_close="$2"
source "$(dirname "$0")/x11_lib.sh"
start_x 1024x768
title="Thudly - v0.0.3 (alpha)"

start() {
  HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$thudly" >"$work/app.log" 2>&1 &
  app=$!
  wait_window "$title" 561 559
  x=$win_x y=$win_y
  window=$(window_id "$title")
}
click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; }

# gone CASE: the program must have ended within 5 s, with status 0.
gone() {
  for _ in $(seq 50); do
    if ! kill -0 "$app" 2>/dev/null; then
      wait "$app" || fail "$1: the program exited with status $?"
      app=""
      return 0
    fi
    sleep 0.1
  done
  fail "$1: the window ignored the close request"
}
closes() {
  "$wm_close" "$window" || fail "$1: no window $window to send the close request to"
  gone "$1"
}
# asks: a box of the window's own title is shown beside it.
asks() {
  local re
  re=$(printf '%s' "$title" | sed 's/[][\.*^$()+?{}|]/\\&/g')
  [ "$(xdotool search --onlyvisible --name "^$re\$" | wc -l)" -ge 2 ]
}

start
closes idle

start
click 97 172  # Loop
sleep 0.5     # a tick or two
closes "while a kick loops"

start
click 470 528  # "Always on top": the request goes to the window found before
sleep 0.3
closes "after Always on top"

start
click 281 492  # "Save sample": a modal dialog
wait_for shown "Save sample"
closes "with the save dialog open"

start
xdotool mousemove $((x + 200)) $((y + 80)) mousedown 1
sleep 0.7  # held past half a second: a drag-out under way
wait_for test -e "$work/Thudly/DraggedKicks/DraggedKick_1.wav"
"$wm_close" "$window" || fail "no window to close during the drag-out"
xdotool mouseup 1
gone "during a drag-out"

# The kept kick's file cannot be written (a folder in its place): the
# request asks, in a box of the window's own title, and the window stays.
mkdir -p "$work/Thudly/LastKick.tdy"
start
click 118 276  # a node added to the envelope: the kick changes
"$wm_close" "$window" || fail "no window to close with the kick not kept"
wait_for asks
kill -0 "$app" 2>/dev/null || fail "closed without asking, with the kick not kept"
closes "asked, with the kick not kept"

echo "6 passed, 0 failed"
