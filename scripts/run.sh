#!/usr/bin/env bash
# Sets up the machine, builds, and starts Ostrel against a local service with two real nodes on this machine.
#   run.sh                  the local demo (stopped again when Ostrel quits)
#   run.sh --real-service   Ostrel against the product's own service addresses instead
set -euo pipefail
cd "$(dirname "$0")/.."
demo=1
if [ "${1:-}" = "--real-service" ]; then
  demo=0
  shift
fi
bash scripts/setup.sh
bash scripts/build.sh

if [ "$demo" = 1 ]; then
  state="${XDG_STATE_HOME:-$HOME/.local/state}/ostrel-demo"
  trap 'bash scripts/demo_env.sh stop "$state"' EXIT
  bash scripts/demo_env.sh start "$state"
  # shellcheck disable=SC1091
  source "$state/env"
  echo "Press the connect button, then browse through 127.0.0.1:13566 (HTTP or SOCKS5)."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running Ostrel under xvfb-run (a virtual X display)."
  xvfb-run -a -s "-screen 0 1280x900x24" build/bin/Ostrel "$@"
else
  build/bin/Ostrel "$@"
fi
