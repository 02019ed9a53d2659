#!/usr/bin/env bash
# Runs a command against a private PulseAudio server whose one sink is a null
# sink, "thudly_test" (float, mono, 44100 Hz): tests play to it and record its
# monitor. The server lives in a scratch folder and is stopped afterwards.
#   tests/pulse_server.sh COMMAND [ARGS...]
set -euo pipefail
work=$(mktemp -d)
cleanup() {
  if [ -n "${server:-}" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Its own runtime and home folders: nothing of a desktop's server is touched.
XDG_RUNTIME_DIR="$work" HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
  --disallow-exit --use-pid-file=no --realtime=no --high-priority=no \
  --load="module-null-sink sink_name=thudly_test rate=44100 format=float32le channels=1" \
  --load="module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
  >"$work/server.log" 2>&1 &
server=$!

export PULSE_SERVER="unix:$work/pulse.sock" THUDLY_TEST_SINK=thudly_test
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "the test's sound server did not start:"
  cat "$work/server.log"
  exit 1
fi
"$@"
