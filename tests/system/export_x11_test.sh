#!/usr/bin/env bash
# The exports of the real program on its own X server, driven with xdotool:
# the clipboard read back with xclip while Thudly runs; drags out of the
# waveform view dropped on another program's window and on nothing; a long
# kick saved by typing its name into the save dialog. Every image is
# compared byte for byte. Waits poll for what they wait for; the only fixed
# pauses are the ones a press needs to become a drag.
set -euo pipefail
thudly="$1"
drop_target="$2"
source "$(dirname "$0")/x11_lib.sh"
start_x 1280x800
origin() { geometry "$1" | cut -d' ' -f1,2; }
clip() { xclip -selection clipboard -t "$1" -o; }

# The Init kick, which the window holds at start.
"$thudly" render -o "$work/init.wav" >/dev/null

HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$thudly" >"$work/app.log" 2>&1 &
app=$!
XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$drop_target" 900 100 >"$work/target.log" 2>&1 &
target=$!
title="Thudly - v0.0.3 (alpha)"
wait_window "$title" 561 559
x=$win_x y=$win_y
wait_for shown "drop target"
read -r tx ty <<<"$(origin "drop target")"
dragged="$work/Thudly/DraggedKicks"

# --- Clipboard: "Copy sample" replaces another program's text -------------
printf 'not a kick' | xclip -selection clipboard
xdotool mousemove $((x + 357)) $((y + 492)) click 1
wait_for sh -c "xclip -selection clipboard -t TARGETS -o | grep -qx audio/wav"
targets=$(clip TARGETS)
grep -qx audio/x-wav <<<"$targets" || fail "no audio/x-wav among: $targets"
if grep -Eq 'STRING|TEXT|text/' <<<"$targets"; then fail "text left on the clipboard: $targets"; fi
clip audio/wav >"$work/clip.wav"
clip audio/x-wav >"$work/clip-x.wav"
cmp "$work/clip.wav" "$work/init.wav" || fail "audio/wav is not the kick's image"
cmp "$work/clip-x.wav" "$work/init.wav" || fail "audio/x-wav is not the kick's image"

# --- Drag-out: held still, then dropped on the other program's window ------
view_x=$((x + 12 + 190))
view_y=$((y + 12 + 68))
xdotool mousemove $view_x $view_y mousedown 1
sleep 0.7  # held past 500 ms: a drag
wait_for test -e "$dragged/DraggedKick_1.wav"
xdotool mousemove $((tx + 100)) $((ty + 100))
wait_for grep -q '^enter' "$work/target.log"
xdotool mousemove $((tx + 150)) $((ty + 150)) mouseup 1
wait_for grep -q '^drop' "$work/target.log"
# Copy (1) is the only action offered, and the file is the kick.
grep -qx "drop actions=1 $dragged/DraggedKick_1.wav" "$work/target.log" ||
  fail "unexpected drop: $(grep '^drop' "$work/target.log")"
cmp "$dragged/DraggedKick_1.wav" "$work/init.wav" || fail "the dragged file is not the kick's image"

# --- Drag-out moved out late enough, released over no window: no file ------
xdotool mousemove $view_x $view_y mousedown 1
sleep 0.3  # a move comes 200 ms after the press at the earliest
xdotool mousemove 1200 750
wait_for test -e "$dragged/DraggedKick_2.wav"
xdotool mousemove 1210 760 mouseup 1
wait_for test ! -e "$dragged/DraggedKick_2.wav"

# --- Save sample: a long kick, the name typed into the dialog --------------
# Bodytime to its end (2500 ms): focus the slider, then the End key.
xdotool mousemove $((x + 478)) $((y + 218)) click 1 key End
xdotool mousemove $((x + 281)) $((y + 492)) click 1
wait_for shown "Save sample"
read -r dx dy <<<"$(origin "Save sample")"
xdotool mousemove $((dx + 20)) $((dy + 20)) type long
xdotool key Return
saved="$work/Thudly/Samples/long.wav"
wait_for test -s "$saved"
size=$(stat -c %s "$saved")
[ "$size" = $((44 + 4 * 116865)) ] || fail "long.wav has $size bytes, not those of 2650 ms"
xdotool mousemove $((x + 357)) $((y + 492)) click 1
wait_for sh -c "xclip -selection clipboard -t audio/wav -o | cmp -s - '$saved'"
[ "$(ls "$dragged")" = "DraggedKick_1.wav" ] || fail "dragged files: $(ls "$dragged")"
echo "1 passed, 0 failed"
