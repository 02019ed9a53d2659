#!/usr/bin/env bash
# The preset browser and the export choice of the real program from the
# build tree, on its own X server: Ctrl+Right and Ctrl+Left step through the
# factory kicks beside the program, and with 48000 Hz 24-bit PCM chosen in
# the settings, the clipboard and a saved sample are that kick as
# `thudly render` writes it, byte for byte, in the figures sox reads.
#   browser_x11_test.sh THUDLY FACTORY_FOLDER
set -euo pipefail
thudly="$1"
factory="$2"
source "$(dirname "$0")/x11_lib.sh"
start_x 1024x768
title="Thudly - $("$thudly" --version | cut -d' ' -f2-)"

# The factory kicks in the browser's order: by the names in lower case,
# then byte by byte.
mapfile -t kicks < <(cd "$factory" && ls -- *.tdy |
  awk '{ print tolower($0) "\t" $0 }' | LC_ALL=C sort | cut -f2)
[ ${#kicks[@]} -ge 2 ] || fail "no factory kicks in $factory"
for i in 0 1; do
  "$thudly" render "$factory/${kicks[$i]}" --rate 48000 --format pcm24 -o "$work/kick$i.wav" \
    >/dev/null
done

mkdir -p "$work/Thudly"
printf '[Settings]\nExportRate=48000\nExportFormat=pcm24\n' >"$work/Thudly/Thudly.ini"
HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$thudly" >"$work/app.log" 2>&1 &
app=$!
wait_window "$title" 561 559
xdotool windowfocus --sync "$(window_id "$title")"

# expect N: the window's kick, copied, is kick N.
expect() {
  copy_kick "$work/clip.wav"
  cmp -s "$work/clip.wav" "$work/kick$1.wav" || fail "the browser does not show ${kicks[$1]}"
}
xdotool key ctrl+Right
expect 0
xdotool key ctrl+Right
expect 1
xdotool key ctrl+Left
expect 0

# Save sample proposes the preset's name: Return takes it.
xdotool key ctrl+e
wait_for shown "Save sample"
xdotool key Return
saved="$work/Thudly/Samples/${kicks[0]%.tdy}.wav"
wait_for test -s "$saved"
cmp "$saved" "$work/kick0.wav" || fail "the saved sample is not the kick at 48000 Hz 24-bit"
[ "$(soxi -r "$saved")" = 48000 ] || fail "rate $(soxi -r "$saved")"
[ "$(soxi -b "$saved")" = 24 ] || fail "bits $(soxi -b "$saved")"
[ "$(soxi -e "$saved")" = "Signed Integer PCM" ] || fail "encoding $(soxi -e "$saved")"
samples=$(soxi -s "$saved")
[ "$samples" -gt 0 ] && [ "$samples" = "$(soxi -s "$work/kick0.wav")" ] || fail "$samples samples"
echo "1 passed, 0 failed"
