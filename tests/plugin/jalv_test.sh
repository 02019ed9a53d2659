#!/usr/bin/env bash
# jalv runs the plugin from the build tree on a private JACK server with the
# dummy backend: it loads a state an earlier version saved (its controls
# shown), notes from jack_midiseq come out of it as kicks, recorded with
# jack_rec, and its console sets a preset by the URI it lists; it prints no
# error and no warning at all.    (with LV2_PATH set, the test presets'
# bundle on it)
set -uo pipefail
tmp=$(mktemp -d)
source "$(dirname "$0")/jack_lib.sh"
cleanup() {
  stop_jack
  rm -rf "$tmp"
}
trap cleanup EXIT
start_jack thudly-test "$tmp/jackd.log"

# jalv reads commands from its input; an open FIFO keeps it running. Its
# output, a line at a time, shows what each did.
mkfifo "$tmp/commands"
stdbuf -oL jalv -n thudly -x -l "$(dirname "$0")/saved_state" urn:thudly:kick \
  <"$tmp/commands" >"$tmp/jalv.log" 2>&1 &
jack_pids+=($!)
exec 3>"$tmp/commands"
for _ in $(seq 50); do
  jack_lsp 2>/dev/null | grep -qx "thudly:out" && break
  sleep 0.1
done
jack_lsp 2>/dev/null | grep -qx "thudly:out" || { cat "$tmp/jalv.log"; echo "FAIL: jalv shows no ports"; exit 1; }

# A note at the start of every 24000 frames (half a second).
jack_midiseq notes 24000 0 36 1000 >/dev/null 2>&1 &
jack_pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q "^notes:" && break; sleep 0.1; done
jack_connect notes:out thudly:events || { echo "FAIL: cannot connect the notes"; exit 1; }
jack_rec -f "$tmp/out.wav" -d 2 -b 16 thudly:out >/dev/null 2>&1

# The console lists the presets with their URIs, and takes a preset's URI
# up to the first character that is not a letter, a digit or one of
# "_:/-.#": the URI as listed must come whole. Once set, it prints the
# controls: fixture punch's.
listed() { sed -n 's/^\(> \)\{0,1\}\(.*\) (fixture punch)$/\2/p' "$tmp/jalv.log"; }
controls=("startfreq = 3000.000000" "bodyfreq = 55.000000" "volume = -3.000000"
          "cutoff = 13200.000000" "filter = 1.000000")
missing_controls() {
  local printed control
  printed=$(sed -n '/ (fixture punch)$/,$p' "$tmp/jalv.log" | sed 's/^> //')
  for control in "${controls[@]}"; do grep -qxF "$control" <<<"$printed" || echo "$control"; done
}
echo "presets" >&3
for _ in $(seq 50); do [ -n "$(listed)" ] && break; sleep 0.1; done
preset=$(listed)
echo "preset $preset" >&3
for _ in $(seq 50); do [ -z "$(missing_controls)" ] && break; sleep 0.1; done

status=0
if [ -z "$preset" ]; then
  echo "FAIL: jalv does not list fixture punch"
  status=1
fi
missing=$(missing_controls)
if [ -n "$missing" ]; then
  echo "FAIL: after \"preset $preset\", jalv does not show:" $'\n'"$missing"
  status=1
fi
# The saved state's controls, before the preset's.
grep -qx "startfreq = 800.000000" "$tmp/jalv.log" || { echo "FAIL: jalv shows no saved state"; status=1; }
said=$(grep -iE "error|fail|warn|unknown|ambiguous" "$tmp/jalv.log")
if [ -n "$said" ]; then
  echo "FAIL: jalv says:"$'\n'"$said"
  status=1
fi
peak=$(sox "$tmp/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
if ! awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.1) }'; then
  echo "FAIL: the recording from jalv is silent (peak ${peak:-none})"
  status=1
fi
cat "$tmp/jalv.log"
[ $status -eq 0 ] && echo "jalv played the kicks (peak $peak) and set the preset $preset"
exit $status
