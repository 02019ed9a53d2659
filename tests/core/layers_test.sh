#!/usr/bin/env bash
# The rooms depend one way, with no exception:
#   core/dsp <- core/model <- core/io <- {lv2/*, qt/*, tools/lv2_turtle} <- app,
#   and core/model <- core/match (the matcher reads no file)
# No file under core/ includes Qt or anything above its own layer. The LV2
# rooms, which the host loads or which speak with it, include no toolkit:
# lv2/interface <- {lv2/instrument, lv2/link <- lv2/ui}. In qt/, the panel
# knows nothing of files, presets, the window or the editor; the shell's
# parts (presets, the button row) hold the panel; the window and the editor
# are two shells around it, neither knowing the other, and only the editor
# speaks the link.
#   layers_test.sh SOURCE_DIR
set -uo pipefail
cd "$1"
status=0
forbid() {  # forbid FOLDER PATTERN WHAT
  local hits
  hits=$(grep -rnE "^#include [<\"]($2)" "$1" --include='*.h' --include='*.cpp' --include='*.in')
  if [ -n "$hits" ]; then
    echo "$1 includes $3:"
    echo "$hits"
    status=1
  fi
}
forbid core "Q|qt/|app/|lv2/|tools/" "Qt or a front end"
forbid core/dsp "core/model/|core/io/|core/match/" "a layer above it"
forbid core/model "core/io/|core/match/" "a layer above it"
forbid core/match "core/io/" "the files"
forbid lv2 "Q|qt/|app/|tools/|gtk|glib|gdk" "a toolkit, the window, the editor or the program"
forbid lv2/interface "lv2/(instrument|ui|link)/" "a room that uses it"
forbid lv2/instrument "lv2/(ui|link)/" "the UI or its link"
forbid lv2/link "lv2/(instrument|ui)/" "the instrument or the UI"
forbid lv2/ui "lv2/instrument/" "the instrument"
forbid tools/lv2_turtle "Q|qt/|app/|lv2/(instrument|ui|link)/" "more than the plugin's interface"
forbid qt "app/|tools/|lv2/(instrument|ui)/" "the program, a tool or the plugin's halves"
forbid qt/panel "qt/(shell|window|editor)/|core/io/|lv2/" "files, presets, a shell or the plugin"
forbid qt/shell "qt/(window|editor)/|lv2/" "a shell or the plugin"
forbid qt/window "qt/editor/|lv2/" "the plugin's editor or the plugin"
forbid qt/editor "qt/window/" "the window"
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
