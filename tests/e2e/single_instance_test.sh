#!/usr/bin/env bash
# One application per user: a second start hands over to the running one (which brings its window
# forward) and exits 0; a lock and a socket left behind by a killed process do not keep the next start
# from running.
set -euo pipefail
bin="$1"
home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
  QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$home/run"
# Point the service at a closed local port so nothing leaves the machine.
export OSTREL_API_BASE="http://127.0.0.1:9/api" OSTREL_GEO_IPAPI="http://127.0.0.1:9/json" \
  OSTREL_GEO_IPINFO="http://127.0.0.1:9/json" OSTREL_GEO_IPAPICO="http://127.0.0.1:9/json" \
  OSTREL_GEO_TRACE="http://127.0.0.1:9/trace"

fail() { echo "FAIL: $*" >&2; for f in "$home"/*.log; do echo "== $f"; cat "$f"; done >&2; exit 1; }

# Starts the application in the background and waits until it listens for later starts.
start_first() {
  "$bin/Ostrel" >"$home/out-$1.log" 2>"$home/err-$1.log" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1 100); do
    compgen -G "$home/run/ostrel-*.sock" >/dev/null && [ -d "$home/data/Ostrel/Working" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "start $1 ended early"
    sleep 0.1
  done
  fail "start $1 never listened for later starts"
}

# A later start must end by itself with status 0 and make the running one bring its window forward.
start_again() {
  local log="$home/out-$2.log" status=0
  timeout 30 "$bin/Ostrel" >"$home/out-again-$1.log" 2>"$home/err-again-$1.log" || status=$?
  [ "$status" -eq 0 ] || fail "a second start ($1) ended with status $status"
  grep -q 'bringing the window forward' "$log" || fail "the running application ($2) did not come forward"
  kill -0 "$pid" || fail "the running application ($2) ended"
}

start_first one
first=$pid
start_again a one
start_again b one
[ "$(grep -c 'bringing the window forward' "$home/out-one.log")" -eq 2 ] || fail "expected two hand-overs"

# A crash leaves the lock and the socket behind; the next start takes them over.
kill -9 "$first"
wait "$first" 2>/dev/null || true
compgen -G "$home/run/ostrel-*.lock" >/dev/null || fail "the killed process left no lock to take over"
start_first two
sleep 1
kill -0 "$pid" || fail "the start after a crash did not keep running"
start_again c two

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "a second start handed over and exited 0, also after a crash"
