# Shared by the tests that run a JACK server of their own, on the dummy
# backend. Each test names its server once for every run: JACK keeps a few
# server slots in shared memory, and a name it has seen is taken over once
# its server is gone, where new names would fill the slots.
#   start_jack NAME LOG: the server, answering (JACK_DEFAULT_SERVER set), or
#     a failure with its log.
#   stop_jack: what the test started, in jack_pids, ended: the clients
#     first, then the server, each leaving JACK's shared memory as it
#     found it.

jack_pids=()

# end_process PID: SIGTERM, then SIGKILL if it has not ended within 5 s,
# and reaped; a test never hangs on a client that will not end.
end_process() {
  kill "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
  local _
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "note: process $1 ($(ps -o comm= -p "$1")) did not end on SIGTERM within 5 s; killed" >&2
    kill -KILL "$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
  return 0
}

start_jack() {
  export JACK_DEFAULT_SERVER=$1 JACK_NO_AUDIO_RESERVATION=1
  jackd -r -n "$1" -d dummy -r 48000 -p 256 >"$2" 2>&1 &
  local server=$! _
  jack_pids+=($server)
  # A client that comes while the server is still starting can be refused
  # ("Cannot notify add client") rather than kept waiting: asked again.
  for _ in $(seq 5); do
    jack_wait -w -t 2 >/dev/null 2>&1 && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.5
  done
  cat "$2"
  echo "FAIL: no JACK server"
  exit 1
}

stop_jack() {
  local i
  for ((i = ${#jack_pids[@]} - 1; i >= 0; i--)); do
    end_process "${jack_pids[$i]}"
  done
}
