#!/usr/bin/env bash
# Starts the real program on its own X server, takes a screenshot and checks
# the window's size and the waveform view's colours: the ground, and the red
# sweep-end line in column 367 of the Init kick.
set -euo pipefail
thudly="$1"
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number itself and tells it on fd 3.
Xvfb -displayfd 3 -screen 0 800x700x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
for _ in $(seq 300); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$thudly" >"$work/app.log" 2>&1 &
app=$!
geometry=""
for _ in $(seq 300); do
  geometry=$(xwininfo -name "Thudly - v0.0.3 (alpha)" 2>/dev/null | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{if (w) print x, y, w, h}') || true
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "no window appeared"; cat "$work/app.log"; exit 1; }
read -r x y w h <<<"$geometry"
[ "$w" = 561 ] && [ "$h" = 559 ] || { echo "window is ${w}x${h}, not 561x559"; exit 1; }
sleep 1  # the first kick is drawn as the window shows

import -window root "$work/shot.png"
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
# The view sits at (12, 12) in the window.
ground=$(pixel $((x + 12 + 380)) $((y + 12 + 2)))
marker=$(pixel $((x + 12 + 367)) $((y + 12 + 2)))
[ "$ground" = "srgb(116,137,139)" ] || { echo "ground is $ground"; exit 1; }
[ "$marker" = "srgb(255,0,0)" ] || { echo "sweep-end line is $marker"; exit 1; }
echo "1 passed, 0 failed"
