#!/usr/bin/env bash
# The layers depend one way, dsp <- model <- io <- {qt, plugin} <-
# plugin/editor <- app: no file under core/ includes Qt or anything above
# its own layer; the plugin and its UI include neither Qt nor the window nor
# the program, and the window knows nothing of the plugin; the plugin's
# editor holds the panel, not the window; the kick's panel and its parts
# know nothing of the window, playback, files or exports.
#   layers_test.sh SOURCE_DIR
set -uo pipefail
cd "$1"
status=0
forbid() {  # forbid FOLDER PATTERN WHAT [GREP OPTIONS]
  local hits
  hits=$(grep -rnE "^#include [<\"]($2)" "$1" --include='*.h' --include='*.cpp' --include='*.in' "${@:4}")
  if [ -n "$hits" ]; then
    echo "$1 includes $3:"
    echo "$hits"
    status=1
  fi
}
forbid core "Q|qt/|app/|plugin/" "Qt or a front end"
forbid core/dsp "core/model/|core/io/" "a layer above it"
forbid core/model "core/io/" "a layer above it"
forbid plugin "Q|qt/|app/|gtk|glib" "a toolkit, the window or the program" --exclude-dir=editor
forbid qt "plugin/|app/" "the plugin or the program"
forbid plugin/editor "app/|qt/(main_window|playback|clipboard|drag_out|close_request)" \
  "the window or the program"
for part in qt/kick_panel qt/kick_history qt/envelope_view qt/waveform_view qt/waveform_trace \
            qt/value_label qt/up_down; do
  for file in "$part".h "$part".cpp; do
    [ -e "$file" ] && forbid "$file" "qt/(main_window|playback|clipboard|drag_out|close_request)|core/io/" \
      "the window, playback, files or exports"
  done
done
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
