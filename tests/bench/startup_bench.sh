#!/usr/bin/env bash
# Start-up of the real application on a virtual display against the local demo service: time from the
# process start to its window being mapped (the first frame), resident memory and idle CPU once it has
# settled, then idle CPU while connected (one click on the connect button). Median of N starts, each with a
# fresh home.
# Usage: startup_bench.sh [bin folder, default build-bench-release/bin] [starts, default 7]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${1:-}"
runs="${2:-7}"
if [ -z "$bin" ]; then
  bin="$root/build-bench-release/bin"
  OSTREL_BUILD_TYPE=Release bash "$root/scripts/build.sh" "$root/build-bench-release" >/dev/null
fi
bin="$(cd "$bin" && pwd)"
if [ -z "${OSTREL_BENCH_DISPLAY:-}" ]; then
  OSTREL_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$bin" "$runs"
fi
work=$(mktemp -d)
trap 'OSTREL_BIN="$bin" bash "$root/scripts/demo_env.sh" stop "$work/demo"; rm -rf "$work"' EXIT
OSTREL_BIN="$bin" bash "$root/scripts/demo_env.sh" start "$work/demo" >/dev/null
# shellcheck disable=SC1091
source "$work/demo/env"

# Debian's interpreter, which has the X library bindings (python3-xlib).
/usr/bin/python3 - "$bin/Ostrel" "$runs" "$work" <<'PY'
import os, statistics, subprocess, sys, time
from Xlib import X, display

binary, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ticks = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks

def rss_mib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024

d = display.Display()
root = d.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
d.sync()
first_frame, rss, idle, connected = [], [], [], []

def cpu_percent_over(pid, seconds):
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds * 100

for run in range(runs):
    home = f"{work}/home{run}"
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data")
    while d.pending_events():
        d.next_event()
    start = time.monotonic()
    app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = None
    while mapped is None:
        event = d.next_event()
        if event.type == X.MapNotify:
            geometry = event.window.get_geometry()
            if geometry.width >= 500 and geometry.height >= 700:
                mapped = time.monotonic()
                window = event.window
    first_frame.append((mapped - start) * 1000)
    time.sleep(5)  # sign-in, user record, notices: the start-up work settles
    rss.append(rss_mib(app.pid))
    idle.append(cpu_percent_over(app.pid, 10))
    # The connect button sits at (305, 445) in the fixed 550 x 750 window.
    origin = window.translate_coords(root, 0, 0)
    subprocess.run(["xdotool", "mousemove", str(-origin.x + 305), str(-origin.y + 445), "click", "1"], check=True)
    time.sleep(5)
    connected.append(cpu_percent_over(app.pid, 10))
    app.terminate()
    app.wait()

print(f"start-up of the application, median of {runs} starts")
print(f"{'first frame (ms)':>18} {'RSS (MiB)':>10} {'idle CPU, stopped (%)':>22} {'idle CPU, connected (%)':>24}")
print(f"{statistics.median(first_frame):18.0f} {statistics.median(rss):10.1f} {statistics.median(idle):22.2f} "
      f"{statistics.median(connected):24.2f}")
print(f"\ngoals: first frame < 250 ms, RSS < 70 MiB, idle CPU < 2 % (all starts: "
      f"{', '.join(f'{v:.0f}' for v in first_frame)} ms)")
PY
