#!/usr/bin/env bash
# Sets up the machine, builds, and starts Ostrel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running Ostrel under xvfb-run (a virtual X display)."
  exec xvfb-run -a -s "-screen 0 1280x900x24" build/bin/Ostrel "$@"
fi
exec build/bin/Ostrel "$@"
