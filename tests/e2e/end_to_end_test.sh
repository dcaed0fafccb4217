#!/usr/bin/env bash
# The whole product on one machine, driven as a person drives it: the local service with the demo's two real
# nodes, the real Ostrel window on a virtual X display, mouse clicks on the window.
#   device sign-in, connect (the desktop proxy points at the core), a download through the proxy
#   byte-identical, rates on screen, a region switch while connected, disconnect with both core ports closed
#   and the desktop proxy exactly as it was; then a second device takes the account over
#   (device limit 1) and the next connect shows the force-offline notice and signs in anew.
# Usage: end_to_end_test.sh <bin folder>
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ -z "${OSTREL_E2E_DISPLAY:-}" ]; then
  OSTREL_E2E_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi

work=$(mktemp -d)
app_pid=""
web_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null
  OSTREL_BIN="$bin" bash "$root/scripts/demo_env.sh" stop "$work/demo"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- application log" >&2; tail -n 30 "$work/app.err" >&2 || true
  echo "--- service log" >&2; tail -n 15 "$work/demo/service.log" >&2 || true
  import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" /tmp/ostrel-e2e-failure.png &&
    echo "screen at the failure: /tmp/ostrel-e2e-failure.png" >&2
  exit 1
}
step() { echo "- $*"; }
eventually() { # eventually SECONDS COMMAND...: true once the command succeeds within the time
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ $SECONDS -ge $until ] && return 1; sleep 0.2; done
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port_closed() { ! port_open "$1"; }
logins() { grep -c 'POST /api/v1/login -> 200 code 0' "$work/demo/service.log" || true; }
logins_at_least() { [ "$(logins)" -ge "$1" ]; }
selected() { curl -sf http://127.0.0.1:13564/proxies | python3 -c 'import json,sys; print(json.load(sys.stdin)["proxies"]["select"]["now"])'; }
selected_is() { [ "$(selected)" = "$1" ]; }
region_selected() { selected_is JP-auto || selected_is HK-auto; }
desktop_proxy_as_before() { gsettings list-recursively org.gnome.system.proxy | cmp -s "$work/desktop-proxy-before" -; }
# A notice is a window of its own over the main one.
notice_shown() { xdotool search --onlyvisible --class . | grep -vx "$window" | xargs -r -n1 xdotool getwindowgeometry | grep -q 'Geometry: [0-9][0-9]'; }
fetch_through_proxy() { curl -sf --max-time 20 "$@" "http://127.0.0.1:$web_port/blob" | sha256sum | cut -d' ' -f1; }

# Where the window's controls are, relative to its top-left corner (the window is 550 x 750, fixed).
declare -A at=([connect]="305 445" [node_card]="305 670" [first_region]="300 95" [second_region]="300 177"
               [back]="91 29" [rates]="150 20 300 32")
click() {
  local x y
  read -r x y <<<"${at[$1]}"
  xdotool mousemove "$((win_x + x))" "$((win_y + y))" click 1
}
rates_strip() { # the strip with the upload and download rates, as an image
  local x y w h
  read -r x y w h <<<"${at[rates]}"
  import -window root -crop "${w}x${h}+$((win_x + x))+$((win_y + y))" "$1"
}

step "the local service and its two nodes"
OSTREL_BIN="$bin" bash "$root/scripts/demo_env.sh" start "$work/demo" --device-limit 1 >/dev/null
# shellcheck disable=SC1091
source "$work/demo/env"
head -c 3000000 /dev/urandom >"$work/blob"
web_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$web_port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
web_pid=$!
eventually 10 port_open "$web_port" || fail "the download server did not start"
expected=$(sha256sum "$work/blob" | cut -d' ' -f1)

step "a fresh installation starts and signs in with a device account"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"
# The desktop's proxy settings in a file of this run's own, with a manual proxy the user had set.
export GSETTINGS_BACKEND=keyfile
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy.http host proxy.example.net
gsettings set org.gnome.system.proxy.http port 3128
gsettings list-recursively org.gnome.system.proxy >"$work/desktop-proxy-before"
# On the virtual display for real, whatever the suite's default platform is.
QT_QPA_PLATFORM=xcb "$bin/Ostrel" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ostrel$' | head -n 1) || true
[ -n "$window" ] || fail "no window appeared"
eval "$(xdotool getwindowgeometry --shell "$window")"
win_x=$X win_y=$Y
eventually 10 logins_at_least 1 || fail "no device sign-in"
sleep 1 # the home screen settles after the first user record
notice_shown && fail "a notice is shown at start"
rates_strip "$work/rates-idle.png"

step "connect: one click, then a download through the mixed inbound is byte-identical (HTTP and SOCKS5)"
click connect
eventually 15 port_open 13566 || fail "the core's inbound never opened"
eventually 15 region_selected || fail "no region was selected"
[ "$(fetch_through_proxy -x http://127.0.0.1:13566)" = "$expected" ] || fail "HTTP proxy download differs"
[ "$(gsettings get org.gnome.system.proxy.http host)" = "'127.0.0.1'" ] &&
  [ "$(gsettings get org.gnome.system.proxy.socks port)" = 13566 ] || fail "the desktop proxy does not point at the core"
[ "$(fetch_through_proxy --socks5-hostname 127.0.0.1:13566)" = "$expected" ] || fail "SOCKS5 download differs"

step "rates on screen are no longer zero while data flows"
curl -s --limit-rate 300k -x http://127.0.0.1:13566 "http://127.0.0.1:$web_port/blob" -o /dev/null &
slow=$!
sleep 3
rates_strip "$work/rates-busy.png"
wait "$slow" || true
[ "$(compare -metric AE "$work/rates-idle.png" "$work/rates-busy.png" null: 2>&1 || true)" != 0 ] ||
  fail "the rates did not change during a download"

step "a region switch while connected"
before=$(selected)
click node_card
sleep 1
if [ "$before" = HK-auto ]; then click second_region; want=JP-auto; else click first_region; want=HK-auto; fi
eventually 10 selected_is "$want" || fail "the switch to $want did not reach the core (now $(selected))"
[ "$(fetch_through_proxy -x http://127.0.0.1:13566)" = "$expected" ] || fail "download after the switch differs"
click back
sleep 1

step "disconnect closes both core ports"
click connect
eventually 10 port_closed 13566 || fail "the mixed inbound is still open"
eventually 10 port_closed 13564 || fail "the controller is still open"
eventually 10 desktop_proxy_as_before || {
  gsettings list-recursively org.gnome.system.proxy | diff "$work/desktop-proxy-before" - >&2
  fail "the desktop proxy was not restored"
}

step "a second device takes the account over; the next connect shows the notice and signs in anew"
device=$(python3 - "$work/demo/service/ostrel-service.sqlite" <<'PY'
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select name from identities where type = 'APPLE_UID'").fetchone()[0])
PY
)
curl -sf "$OSTREL_API_BASE/v1/login" -H 'Content-Type: application/json' \
  -d "{\"account\":\"$device\",\"account_key\":\"$device\",\"account_type\":\"APPLE_UID\",\"device_id\":\"second-device\",\"platform\":\"MacOS\"}" \
  | grep -q '"code":0' || fail "the second device could not sign in"
signed_in=$(logins)
click connect
eventually 10 grep -q 'GET /api/v1/auth/user -> 200 code 1507' "$work/demo/service.log" || fail "the service never refused the old token"
eventually 10 notice_shown || fail "no force-offline notice"
eventually 10 logins_at_least $((signed_in + 1)) || fail "the device did not sign in again"
kill -0 "$app_pid" || fail "the application ended"

step "SIGTERM ends the application cleanly"
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "end to end: passed"
