#!/usr/bin/env bash
# jalv.gtk3's own controls for the plugin (its generic UI, with the
# plugin <=> UI messages dumped) on a private JACK server (dummy backend)
# under Xvfb: it loads a state an earlier version saved, plays notes, and
# saves through its "Save State" dialog. The state it saves is the one it
# loaded, envelope and controls; jalv prints no error and no warning at all
# (an empty path, dumped, would be "ambiguous"; a parameter whose range it
# cannot show, "unknown").    (with LV2_PATH set)
set -uo pipefail
saved=$(dirname "$0")/saved_state
source "$(dirname "$0")/../system/x11_lib.sh"
source "$(dirname "$0")/jack_lib.sh"
# GTK's settings in memory: no session bus here for dconf.
export HOME=$work/home XDG_RUNTIME_DIR=$work GSETTINGS_BACKEND=memory
mkdir -p "$HOME"
x_cleanup=$(declare -f cleanup | tail -n +2)
cleanup() {
  stop_jack
  eval "$x_cleanup"
}

start_x 1600x1200
start_jack thudly-jalv-gtk-test "$work/jackd.log"

jalv.gtk3 --generic-ui --dump --load "$saved" --jack-name thudly urn:thudly:kick \
  >"$work/jalv.log" 2>&1 &
jalv=$!
jack_pids+=($jalv)
wait_for shown Thudly
wait_for sh -c 'jack_lsp | grep -qx thudly:events'

jack_midiseq notes 12000 0 36 1000 >/dev/null 2>&1 &
jack_pids+=($!)
wait_for sh -c 'jack_lsp | grep -q "^notes:out"'
jack_connect notes:out thudly:events || fail "cannot connect the notes"
sleep 1

# File > Save (Ctrl+S): a folder's name typed into the dialog. GTK takes
# Return only once its completion of the name has settled: it is pressed
# again while the dialog stays. jalv has saved when the dialog is gone.
xdotool windowfocus --sync "$(window_id Thudly)"
xdotool key ctrl+s
wait_for shown "Save State"
xdotool windowfocus --sync "$(window_id "Save State")"
xdotool type --delay 10 "$work/saved"
for _ in 1 2 3 4 5; do
  sleep 0.5
  shown "Save State" || break
  xdotool key Return
done
wait_for sh -c "! xdotool search --onlyvisible --name '^Save State\$'"
[ -s "$work/saved/state.ttl" ] || fail "jalv saved no state"

# The saved state without the fixture's comment lines.
diff <(grep -v '^#' "$saved/state.ttl") "$work/saved/state.ttl" >"$work/diff.txt" ||
  fail "the state saved is not the one loaded: $(cat "$work/diff.txt")"
kill "$jalv"
wait "$jalv" 2>/dev/null
said=$(grep -iE "error|fail|warn|unknown|ambiguous|critical" "$work/jalv.log")
[ -z "$said" ] || fail "jalv.gtk3 says:"$'\n'"$said"
grep -q "^## Plugin => UI" "$work/jalv.log" || fail "jalv dumped no message of the plugin's"
echo "jalv.gtk3 loaded, played and saved the state without a word"
