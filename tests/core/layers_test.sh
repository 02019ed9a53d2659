#!/usr/bin/env bash
# The layers depend one way, dsp <- model <- io <- {qt, plugin, app}: no
# file under core/ includes Qt or anything above its own layer, and the
# plugin includes neither Qt nor the window nor the program.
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
forbid core "Q|qt/|app/|plugin/" "Qt or a front end"
forbid core/dsp "core/model/|core/io/" "a layer above it"
forbid core/model "core/io/" "a layer above it"
forbid plugin "Q|qt/|app/" "Qt, the window or the program"
[ $status -eq 0 ] && echo "1 passed, 0 failed"
exit $status
