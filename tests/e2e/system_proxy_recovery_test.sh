#!/usr/bin/env bash
# A connected run killed with SIGKILL leaves the desktop pointing at its dead proxy; the next start of the
# application must put every key back before anything else, and SIGTERM must leave them so.
# The killed run is the real core driven the way the application drives it (through its C interface),
# with the shipped template (on free ports), on a throw-away GSettings keyfile and KDE kioslaverc.
# Usage: system_proxy_recovery_test.sh <bin folder> <template>
set -euo pipefail
bin="$1"
template="$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" GSETTINGS_BACKEND=keyfile \
  QT_QPA_PLATFORM=offscreen
unset XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS OSTREL_GSETTINGS OSTREL_DBUS_SEND
export OSTREL_API_BASE="http://127.0.0.1:9/api" OSTREL_GEO_IPAPI="http://127.0.0.1:9/json" \
  OSTREL_GEO_IPINFO="http://127.0.0.1:9/json" OSTREL_GEO_IPAPICO="http://127.0.0.1:9/json" \
  OSTREL_GEO_TRACE="http://127.0.0.1:9/trace"
working="$home/data/Ostrel/Working"
mkdir -p "$working" "$home/config"

keys() {
  for schema in http https socks; do
    for key in host port; do echo "$schema $key $(gsettings get org.gnome.system.proxy.$schema $key)"; done
  done
  echo "mode $(gsettings get org.gnome.system.proxy mode)"
  echo "ignore-hosts $(gsettings get org.gnome.system.proxy ignore-hosts)"
  cat "$home/config/kioslaverc"
}

# The user's own manual proxy.
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy.http host proxy.corp
gsettings set org.gnome.system.proxy.http port 3128
printf '[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp 3128\n' >"$home/config/kioslaverc"
before=$(keys)

# A sanitized core needs its runtime loaded before the interpreter's own libraries.
preload=()
if readelf -d "$bin/libcore.so" | grep -q 'libasan'; then
  preload=(env LD_PRELOAD="$(gcc -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0)
fi

# A connected run, killed. Free ports in place of the template's, so other tests may run alongside.
"${preload[@]}" python3 - "$bin/libcore.so" "$working" "$template" "$home/port" <<'EOF' || true
import ctypes, json, os, signal, socket, sys
def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
config = json.load(open(sys.argv[3]))
port = free_port()
config["inbounds"][0]["listen_port"] = port
config["experimental"]["clash_api"]["external_controller"] = "127.0.0.1:%d" % free_port()
open(sys.argv[4], "w").write(str(port))
core = ctypes.CDLL(sys.argv[1])
POST = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_int64, ctypes.c_char_p)
class Api(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("post", POST)]
post = POST(lambda port, text: True)
api = Api(1, post)
core.setupOnce(ctypes.byref(api))
core.setup.restype = ctypes.c_char_p
core.startWithContent.restype = ctypes.c_char_p
working = sys.argv[2].encode()
core.setup(working, working, working, ctypes.c_int64(1), ctypes.c_uint8(1))
answer = core.startWithContent(json.dumps(config).encode(), ctypes.c_uint8(1))
if answer:
    sys.exit("core refused to start: " + answer.decode())
os.kill(os.getpid(), signal.SIGKILL)
EOF
port=$(cat "$home/port")
[ "$(gsettings get org.gnome.system.proxy.socks port)" = "$port" ] ||
  { echo "FAIL: the connected core did not point the desktop at $port" >&2; keys >&2; exit 1; }
grep -q "^httpProxy=http://127.0.0.1 $port\$" "$home/config/kioslaverc" ||
  { echo "FAIL: the connected core did not point KDE at $port" >&2; exit 1; }
[ -f "$working/desktop-proxy.json" ] || { echo "FAIL: no state file left by the killed run" >&2; exit 1; }

# The next start.
"$bin/Ostrel" >"$home/out.log" 2>"$home/err.log" &
pid=$!
for _ in $(seq 1 100); do
  [ -f "$working/desktop-proxy.json" ] || break
  sleep 0.1
done
[ ! -f "$working/desktop-proxy.json" ] || { cat "$home/err.log"; echo "FAIL: the new start did not restore" >&2; kill -9 $pid; exit 1; }
[ "$(keys)" = "$before" ] || { echo "FAIL: keys differ after the new start" >&2; diff <(echo "$before") <(keys) >&2; kill -9 $pid; exit 1; }
kill -TERM "$pid"
wait "$pid" || { cat "$home/err.log"; echo "FAIL: exit status after SIGTERM" >&2; exit 1; }
[ "$(keys)" = "$before" ] || { echo "FAIL: keys differ after SIGTERM" >&2; diff <(echo "$before") <(keys) >&2; exit 1; }
echo "killed run's desktop proxy restored by the next start and left so on SIGTERM"
