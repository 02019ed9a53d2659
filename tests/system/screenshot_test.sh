#!/usr/bin/env bash
# Starts the real program on its own X server, takes a screenshot and checks
# the window's size and the waveform view's colours: the ground, and the red
# sweep-end line in column 367 of the Init kick. Then drags a new envelope
# node down with the real mouse and checks that the editor shows it and the
# waveform view changed.
set -euo pipefail
thudly="$1"
source "$(dirname "$0")/x11_lib.sh"
start_x 800x700

HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$thudly" >"$work/app.log" 2>&1 &
app=$!
wait_window "Thudly - v0.0.3 (alpha)" 561 559
x=$win_x y=$win_y
sleep 1  # the first kick is drawn as the window shows

import -window root "$work/shot.png"
pixel() { convert "${2:-$work/shot.png}" -format "%[pixel:p{$1}]" info:; }
# The view sits at (12, 12) in the window.
ground=$(pixel "$((x + 12 + 380)),$((y + 12 + 2))")
marker=$(pixel "$((x + 12 + 367)),$((y + 12 + 2))")
[ "$ground" = "srgb(116,137,139)" ] || fail "ground is $ground"
[ "$marker" = "srgb(255,0,0)" ] || fail "sweep-end line is $marker"

# The envelope editor sits at (12, 236): press on empty ground at editor
# position (106, 40), drag down to (106, 140) and let go.
xdotool mousemove $((x + 12 + 106)) $((y + 236 + 40)) mousedown 1
for row in 60 80 100 120 140; do xdotool mousemove $((x + 12 + 106)) $((y + 236 + row)); done
xdotool mouseup 1
sleep 1
import -window root "$work/after.png"
handle=$(pixel "$((x + 12 + 106)),$((y + 236 + 140))" "$work/after.png")
[ "$handle" = "srgb(255,255,255)" ] || fail "no node where it was dragged to: $handle"
view="385x137+$((x + 12))+$((y + 12))"
convert "$work/shot.png" -crop "$view" "$work/view-before.png"
convert "$work/after.png" -crop "$view" "$work/view-after.png"
changed=$(compare -metric AE "$work/view-before.png" "$work/view-after.png" null: 2>&1 || true)
case "$changed" in
  '' | *[!0-9]*) fail "could not compare the views: $changed" ;;
  0) fail "the waveform view did not change" ;;
esac
echo "2 passed, 0 failed"
