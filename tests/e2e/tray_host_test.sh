#!/usr/bin/env bash
# Under a tray host (trayer on Xvfb) the application's icon is embedded in the tray; the application then
# ends cleanly on SIGTERM. Skipped (77) where the X tools are not installed.
set -euo pipefail
bin="$1"
for tool in Xvfb trayer xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
home=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$home/run"
unset QT_QPA_PLATFORM
export OSTREL_API_BASE="http://127.0.0.1:9/api" OSTREL_GEO_IPAPI="http://127.0.0.1:9/json" \
  OSTREL_GEO_IPINFO="http://127.0.0.1:9/json" OSTREL_GEO_IPAPICO="http://127.0.0.1:9/json" \
  OSTREL_GEO_TRACE="http://127.0.0.1:9/trace"

fail() { echo "FAIL: $*" >&2; cat "$home"/*.log >&2 || true; exit 1; }
# Waits until `$1` (a command) succeeds.
await() {
  for _ in $(seq 1 100); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# A free display: the server writes the number it took.
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$home/display" 2>"$home/xvfb.log" &
pids+=($!)
await '[ -s "$home/display" ]' || fail "Xvfb did not start"
export DISPLAY=":$(cat "$home/display")"
trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$home/trayer.log" 2>&1 &
pids+=($!)
await 'xwininfo -root -tree 2>/dev/null | grep -q "\"panel\""' || fail "the tray host did not start"

"$bin/Ostrel" >"$home/out.log" 2>"$home/err.log" &
app=$!
pids+=("$app")
# The icon is a window of the application embedded in the tray host's panel.
panel=$(xwininfo -root -tree | awk '/"panel"/ { print $1; exit }')
await 'xwininfo -id "$panel" -tree | grep -q "\"Ostrel\""' || fail "no tray icon in the tray host"

kill -TERM "$app"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "the tray icon appeared under the tray host"
