#!/usr/bin/env bash
# The plugin in Ardour 7, headless: Debian's ardour7-lua (Ardour's session
# tool) on its dummy backend, with LV2_PATH naming the build's bundle.
# - A new session: a MIDI track with Thudly, rolling; a control is set, the
#   factory preset "Double Hit" loaded, a note heard, and the session saved.
# - A second run opens that session, plays a note and saves again.
# Neither run prints an error or a warning of the plugin's (Ardour names it,
# its LV2 properties or its patch messages), "Preset file" is the one
# parameter Ardour offers, and the envelope the preset brought is the one
# saved both times.
#   ardour_test.sh    (with LV2_PATH set)
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
factory=$(dirname "$0")/../../data/presets
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# Ardour keeps its configuration under the home folder: one of the test's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work
mkdir -p "$HOME"

# Plays a note through the track's instrument and prints the track meter's
# reading before it (0: silence) and the highest in the next 0.4 s.
cat >"$work/common.lua" <<'EOF'
function play_note(session)
  local track = session:get_tracks():table()[1]
  local insert = track:the_instrument():to_plugininsert()
  local before = track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
  local parser = ARDOUR.RawMidiParser()
  parser:process_byte(0x90)
  parser:process_byte(36)
  if parser:process_byte(100) then
    insert:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(),
                                 parser:midi_buffer())
  end
  local peak = -1000
  for _ = 1, 20 do
    ARDOUR.LuaAPI.usleep(20000)
    peak = math.max(peak, track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak))
  end
  print(string.format("thudly-test: level %.2f %.2f", before, peak))
end
function roll(session)
  session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(300000)
end
function save_and_close(session)
  session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(200000)
  session:save_state("", false, false, false, false, false)
  close_session()
  print("thudly-test: saved")
end
AudioEngine:set_backend("None (Dummy)", "", "")
EOF

cat >"$work/create.lua" <<EOF
dofile("$work/common.lua")
local session = create_session("$work/session", "session", 48000)
local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local audio = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 1)
local tracks = session:new_midi_track(midi, audio, false, ARDOUR.PluginInfo(), nil, nil, 1, "Kick",
                                      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local plugin = ARDOUR.LuaAPI.new_plugin(session, "urn:thudly:kick", ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "no plugin urn:thudly:kick")
tracks:table()[1]:add_processor_by_index(plugin, 0, nil, true)
roll(session)
-- The first control input, Startfreq.
ARDOUR.LuaAPI.set_processor_param(plugin, 0, 1500)
local lv2 = plugin:to_insert():plugin(0)
assert(lv2:load_preset(lv2:preset_by_uri("urn:thudly:kick:preset:double-hit")), "no preset")
ARDOUR.LuaAPI.usleep(300000)
play_note(session)
save_and_close(session)
EOF

cat >"$work/reopen.lua" <<EOF
dofile("$work/common.lua")
local session = load_session("$work/session", "session")
roll(session)
play_note(session)
save_and_close(session)
EOF

# The node list of the newest state Ardour saved for the plugin: "x y" a line.
saved_nodes() {
  local state
  state=$(find "$work/session/plugins" -name state.ttl 2>/dev/null | sort -V | tail -n 1)
  [ -n "$state" ] && sed -n 's/^\s*"\(-\{0,1\}[0-9]*\)"^^xsd:int$/\1/p' "$state" | paste -d ' ' - -
}
preset_nodes=$(sed -n 's/^p[xy]=//p' "$factory/Double Hit.tdy" | paste -d ' ' - -)

for run in create reopen; do
  timeout 60 ardour7-lua "$work/$run.lua" >"$work/$run.log" 2>&1
  code=$?
  echo "--- ardour7-lua, $run (exit status $code):"
  cat "$work/$run.log"
  [ $code -eq 0 ] && grep -qx "thudly-test: saved" "$work/$run.log" || fail "$run: the session was not saved"
  said=$(grep -iE '\[ERROR\]|\[WARNING\]|error|warning' "$work/$run.log" |
    grep -iE 'thudly|lv2|patch:')
  [ -z "$said" ] || fail "$run: Ardour says:"$'\n'"$said"
  level=$(sed -n 's/^thudly-test: level //p' "$work/$run.log")
  awk -v before="${level% *}" -v after="${level#* }" 'BEGIN { exit !(before < 0.05 && after > 0.1) }' ||
    fail "$run: the note is not heard (the meter reads ${level:-nothing})"
  # "Preset file" is a parameter Ardour offers (its generic controls make a
  # file chooser of a path); the node list is none.
  grep -q 'name="property-urn:thudly:kick#preset"' "$work/session/session.ardour" &&
    ! grep -q 'property-urn:thudly:kick#nodes' "$work/session/session.ardour" ||
    fail "$run: Ardour's parameters of the plugin are not the preset file alone"
  [ "$(saved_nodes)" = "$preset_nodes" ] ||
    fail "$run: the saved envelope is not the preset's:"$'\n'"$(saved_nodes)"
done
[ $status -eq 0 ] && echo "Ardour made, played, saved and reopened a session without a word of the plugin's"
exit $status
