#!/usr/bin/env bash
# Starts the application as a user would, offscreen, and ends it with a signal: it must create its
# support folders, try the core library, keep running, and exit cleanly.
set -euo pipefail
bin="$1"
sig="${2:-TERM}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" GSETTINGS_BACKEND=keyfile QT_QPA_PLATFORM=offscreen
# Point the service at a closed local port so nothing leaves the machine.
export OSTREL_API_BASE="http://127.0.0.1:9/api" OSTREL_GEO_IPAPI="http://127.0.0.1:9/json" \
  OSTREL_GEO_IPINFO="http://127.0.0.1:9/json" OSTREL_GEO_IPAPICO="http://127.0.0.1:9/json" \
  OSTREL_GEO_TRACE="http://127.0.0.1:9/trace"

"$bin/Ostrel" >"$home/out.log" 2>"$home/err.log" &
pid=$!
for _ in $(seq 1 100); do
  [ -d "$home/data/Ostrel/Working" ] && [ -d "$home/data/Ostrel/Tmp" ] && break
  sleep 0.1
done
[ -d "$home/data/Ostrel/Working" ] || { cat "$home/err.log"; echo "FAIL: no Working folder" >&2; exit 1; }
[ -d "$home/data/Ostrel/Tmp" ] || { echo "FAIL: no Tmp folder" >&2; exit 1; }
sleep 1
kill -0 "$pid" || { cat "$home/err.log"; echo "FAIL: the application did not keep running" >&2; exit 1; }
grep -q 'libcore' "$home/err.log" || { echo "FAIL: no log line about the core library" >&2; exit 1; }
kill -"$sig" "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$home/err.log"; echo "FAIL: exit status $status after SIG$sig" >&2; exit 1; }
if grep -q -i 'tok-\|authorization' "$home/err.log"; then echo "FAIL: a token reached the log" >&2; exit 1; fi
echo "started, kept running and ended cleanly on SIG$sig"
