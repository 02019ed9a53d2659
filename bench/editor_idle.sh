#!/usr/bin/env bash
# The plugin's editor at rest, in a real host: jalv.gtk3 on a private JACK
# server (dummy backend) under Xvfb. Prints the editor process's processor
# time over SECONDS with nothing changing (the target is none) and its
# memory (resident and proportional set size).
#   bench/editor_idle.sh [BUILD_DIR [SECONDS]]   (builds nothing; defaults: build, 10)
set -uo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}" seconds="${2:-10}"
source tests/system/x11_lib.sh
export JACK_DEFAULT_SERVER=thudly-bench JACK_NO_AUDIO_RESERVATION=1
start_x 1024x768
jackd -r -n thudly-bench -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
target=$!
jack_wait -w -t 10 >/dev/null || fail "no JACK server"
mkdir -p "$work/home"
HOME="$work/home" LV2_PATH="$PWD/$dir/lv2" jalv.gtk3 urn:thudly:kick >"$work/jalv.log" 2>&1 &
app=$!
editor_shown() { [ -n "$(xdotool search --onlyvisible --classname '^thudly$' 2>/dev/null)" ]; }
wait_for editor_shown
pid=$(xprop -id "$(xdotool search --onlyvisible --classname '^thudly$' | head -n 1)" _NET_WM_PID |
  sed -n 's/.* = \([0-9]*\)$/\1/p')
sleep 2  # start-up settles
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "editor at rest: $(awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "%.2f%% of a core (%d ticks in %d s)", 100 * t / hz / s, t, s }')"
awk '/^VmRSS/ {print "resident:", $2, $3}' "/proc/$pid/status"
awk '/^Pss:/ {print "proportional set size:", $2, $3}' "/proc/$pid/smaps_rollup"
kill "$app"
wait "$app" 2>/dev/null
app=""
