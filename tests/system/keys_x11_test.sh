#!/usr/bin/env bash
# The safety net with the real keyboard on a real X server: a changed kick is
# copied with Ctrl+C, the window is closed by the window manager's request,
# the next start shows the Init kick, and one Ctrl+Z brings the last kick
# back, sample for sample (each read from the clipboard with xclip).
#   keys_x11_test.sh THUDLY WM_CLOSE
set -euo pipefail
thudly="$1"
wm_close="$2"
source "$(dirname "$0")/x11_lib.sh"
start_x 1024x768
title="Thudly - $("$thudly" --version | cut -d' ' -f2-)"
"$thudly" render -o "$work/init.wav" >/dev/null

start() {
  HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$thudly" >"$work/app.log" 2>&1 &
  app=$!
  wait_window "$title" 561 559
  x=$win_x y=$win_y
  # No window manager gives it the focus: the keys go where the test says.
  xdotool windowfocus --sync "$(window_id "$title")"
}

start
# A new envelope node, dragged down: the kick changes.
xdotool mousemove $((x + 12 + 106)) $((y + 236 + 40)) mousedown 1
for row in 60 80 100 120; do xdotool mousemove $((x + 12 + 106)) $((y + 236 + row)); done
xdotool mouseup 1
copy_kick "$work/changed.wav"
cmp -s "$work/changed.wav" "$work/init.wav" && fail "the drag did not change the kick"
"$wm_close" "$(window_id "$title")"
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the window did not close"
app=""

start
copy_kick "$work/started.wav"
cmp "$work/started.wav" "$work/init.wav" || fail "the next start is not the Init kick"
xdotool key ctrl+z
copy_kick "$work/restored.wav"
cmp "$work/restored.wav" "$work/changed.wav" || fail "Ctrl+Z did not bring the last kick back"
echo "1 passed, 0 failed"
