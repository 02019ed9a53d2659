# Shared by the tests that run the real program on a private X server.
# Sourcing it makes the scratch folder `work` and a clean-up at exit that
# stops what the test started ($app, $target, and the server, $xvfb).

work=$(mktemp -d)
cleanup() {
  for pid in ${app:-} ${target:-} ${xvfb:-}; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  cat "$work"/*.log 2>/dev/null || true
  exit 1
}

# wait_for COMMAND...: until it succeeds, for at most 20 s. Gives up at once
# when the program under test ($app, once started) has exited.
wait_for() {
  for _ in $(seq 200); do
    "$@" >/dev/null 2>&1 && return 0
    if [ -n "${app:-}" ] && ! kill -0 "$app" 2>/dev/null; then fail "the program exited"; fi
    sleep 0.1
  done
  fail "gave up waiting for: $*"
}

# start_x WIDTHxHEIGHT: an Xvfb on a free display, DISPLAY set, answering.
# -noreset: without it the server resets when its last client leaves (our
# readiness probe) and drops a connection the program is just making.
start_x() {
  Xvfb -displayfd 3 -noreset -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  wait_for test -s "$work/display"
  export DISPLAY=":$(cat "$work/display")"
  wait_for xwininfo -root
}

# window_id TITLE: the id of the shown window with exactly that title (Qt
# also makes a hidden 1 x 1 window of the same name), or nothing.
window_id() {
  local re
  re=$(printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g')
  xdotool search --onlyvisible --name "^$re\$" 2>/dev/null | head -n 1 || true
}

# shown TITLE: whether that window is shown.
shown() { [ -n "$(window_id "$1")" ]; }

# geometry TITLE: "X Y WIDTH HEIGHT" of that window, or nothing.
geometry() {
  local id
  id=$(window_id "$1")
  [ -n "$id" ] || return 0
  xwininfo -id "$id" 2>/dev/null | awk '
    /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2}
    END {if (w) print x, y, w, h}' || true
}

# wait_window TITLE WIDTH HEIGHT: until that window is mapped at that size
# (a window is briefly 1 x 1 as it is made); sets win_x and win_y.
wait_window() {
  local g="" x y w h
  for _ in $(seq 200); do
    g=$(geometry "$1")
    if [ -n "$g" ]; then
      read -r x y w h <<<"$g"
      if [ "$w" = "$2" ] && [ "$h" = "$3" ]; then
        win_x=$x win_y=$y
        return 0
      fi
    fi
    if [ -n "${app:-}" ] && ! kill -0 "$app" 2>/dev/null; then fail "the program exited"; fi
    sleep 0.1
  done
  fail "no ${2}x${3} window named '$1' (last seen: ${g:-none})"
}

# copy_kick FILE: Ctrl+C in the focused window, then the clipboard's WAV
# image into FILE (another program's text first, so a stale kick never
# passes).
copy_kick() {
  printf 'not a kick' | xclip -selection clipboard
  xdotool key ctrl+c
  wait_for sh -c "xclip -selection clipboard -t TARGETS -o | grep -qx audio/wav"
  xclip -selection clipboard -t audio/wav -o >"$1"
}
