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

start_jack() {
  export JACK_DEFAULT_SERVER=$1 JACK_NO_AUDIO_RESERVATION=1
  jackd -r -n "$1" -d dummy -r 48000 -p 256 >"$2" 2>&1 &
  jack_pids+=($!)
  jack_wait -w -t 10 >/dev/null 2>&1 || { cat "$2"; echo "FAIL: no JACK server"; exit 1; }
}

stop_jack() {
  local i
  for ((i = ${#jack_pids[@]} - 1; i >= 0; i--)); do
    kill "${jack_pids[$i]}" 2>/dev/null
    wait "${jack_pids[$i]}" 2>/dev/null
  done
}
