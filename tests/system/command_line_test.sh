#!/usr/bin/env bash
# The program's command line as a user types it: --help and --version print
# and succeed, an unknown option (or a wrong call of the plugin editor's
# mode) prints the usage and exits 2, Qt's own
# options pass, and a preset named on the command line opens in the window
# (a preset that cannot be read shows the error box "Load preset" shows).
#   command_line_test.sh THUDLY
set -euo pipefail
thudly="$1"
source "$(dirname "$0")/x11_lib.sh"

version=$("$thudly" --version)
[[ "$version" =~ ^thudly\ v[0-9]+\.[0-9]+\.[0-9]+\ \(alpha\)$ ]] || fail "--version printed: $version"
"$thudly" --help | grep -q '^Usage: thudly \[PRESET.tdy\]' || fail "--help printed no usage"
# Run from the build tree, the program finds the factory kicks copied beside it.
"$thudly" --help | grep -qxF "Factory kicks: $(dirname "$(readlink -f "$thudly")")/presets" ||
  fail "--help shows no factory kicks beside the program"
status=0
"$thudly" --bogus >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "an unknown option exited $status"
grep -q 'unknown option --bogus' "$work/err" && grep -q '^Usage:' "$work/err" || fail "$(cat "$work/err")"
[ ! -s "$work/out" ] || fail "an unknown option printed on standard output"
status=0
"$thudly" -platform >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "-platform without its value exited $status"
# The plugin's editor mode is the plugin UI's: a wrong call names what it takes.
for args in "--lv2-editor" "--lv2-editor 3" "--lv2-editor x 0" "--lv2-editor 3 0x10" \
            "--lv2-editor -1 0" "--lv2-editor 3 0 more"; do
  status=0
  # shellcheck disable=SC2086
  "$thudly" $args >/dev/null 2>"$work/err" || status=$?
  [ "$status" = 2 ] && grep -qF -- '--lv2-editor FD WINDOW' "$work/err" || fail "$args: $status $(cat "$work/err")"
done

start_x 1024x768
title="Thudly - ${version#thudly }"
mkdir -p "$work/home"
printf '[Settings]\nStartfreq=3333\n' >"$work/good.tdy"
# opens PRESET: starts the window with -style (Qt's, passed through) and a
# preset; leaves $app running.
opens() {
  HOME="$work/home" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$thudly" -style Fusion "$1" \
    >"$work/app.log" 2>&1 &
  app=$!
  wait_window "$title" 561 559
  sleep 0.5  # the preset loads once the window is up
}
# A preset that loads: no error box beside the window.
opens "$work/good.tdy"
windows=$(xdotool search --onlyvisible --name "^Thudly - v" | wc -l)
[ "$windows" = 1 ] || fail "$windows windows after opening a good preset"
kill "$app"
wait "$app" 2>/dev/null || true
# One that cannot be read: the error box, over the window.
opens "$work/missing.tdy"
wait_for sh -c '[ "$(xdotool search --onlyvisible --name "^Thudly - v" | wc -l)" = 2 ]'
echo "1 passed, 0 failed"
