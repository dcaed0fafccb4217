#!/usr/bin/env bash
# The real window as assistive technology sees it, from outside: the demo's service and nodes, the
# application on a virtual display of its own with its accessibility bridge on, in a session bus of its
# own with the accessibility bus, in one fixed locale. accessibility_walk.py then finds it over AT-SPI,
# checks names, roles and Tab stops, and drives it through the action interface only.
# Usage: accessibility_test.sh <bin folder> <locale, e.g. en_US or zh_CN>
set -euo pipefail
bin="$(cd "$1" && pwd)"
locale="$2"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work=$(mktemp -d)
app_pid=""
a11y_pid=""
session_pid=""
display_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  # The launcher ends the accessibility bus it started when it is asked to end, not when killed.
  for pid in "$a11y_pid" "$session_pid" "$display_pid"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
  OSTREL_BIN="$bin" bash "$root/scripts/demo_env.sh" stop "$work/demo"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
fail() {
  echo "FAIL: $*" >&2
  echo "--- application log" >&2; tail -n 30 "$work/app.err" >&2 || true
  exit 1
}
eventually() { # eventually SECONDS COMMAND...: true once the command succeeds within the time
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ $SECONDS -ge $until ] && return 1; sleep 0.2; done
}
signed_in() { grep -q 'POST /api/v1/login -> 200 code 0' "$work/demo/service.log"; }
# Asked without starting it: a bus started on demand would not be ours to end.
a11y_bus_up() {
  timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'
}

# The server picks a free display number itself, so runs side by side never share one.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
display_pid=$!
display_ready() { grep -q '^[0-9]' "$work/display"; }
eventually 15 display_ready || fail "the virtual display did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# A session bus of its own: the accessibility bus and the window are found there and by nobody else.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/session-address" 4>"$work/session-pid"
session_pid=$(cat "$work/session-pid")
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/session-address")
export DBUS_SESSION_BUS_ADDRESS

OSTREL_BIN="$bin" bash "$root/scripts/demo_env.sh" start "$work/demo" >/dev/null
# shellcheck disable=SC1091
source "$work/demo/env"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export GSETTINGS_BACKEND=memory
mkdir -p "$HOME"

# Started here rather than on demand, so that it is ours to end (it ends its own bus daemon).
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y-bus.log" 2>&1 &
a11y_pid=$!
eventually 15 a11y_bus_up || fail "the accessibility bus did not start"

# The texts follow QLocale::system(), which reads LC_ALL first; the locale need not be installed.
LC_ALL="$locale.UTF-8" LANGUAGE="" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  "$bin/Ostrel" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ostrel$' | head -n 1) || true
[ -n "$window" ] || fail "no window appeared"
eventually 15 signed_in || fail "no device sign-in"
# Keys typed on the display go to the window.
timeout 10 xdotool windowfocus --sync "$window" || fail "the window did not take the keyboard focus"

# The system's interpreter: pyatspi comes as a Debian package. In the foreground, so that Ctrl-C reaches it.
timeout --foreground -k 5 150 /usr/bin/python3 "$here/accessibility_walk.py" "$root/assets/translations" "$locale" ||
  fail "the walk failed"
kill -0 "$app_pid" || fail "the application ended"
echo "accessibility ($locale): passed"
