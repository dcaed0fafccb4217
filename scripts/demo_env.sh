#!/usr/bin/env bash
# Brings up everything Ostrel talks to, on this machine only: the local service with a catalogue of two real
# nodes (a shadowsocks node in Hong Kong served by ss-server, a SOCKS node in Japan served by microsocks).
#   demo_env.sh start DIR [service options...]   starts them; DIR/env holds the application's settings
#   demo_env.sh stop DIR                         stops what start started
# Used by the run command and by the end-to-end tests, so both see the same demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
action="${1:?usage: demo_env.sh start|stop DIR}"
dir="${2:?usage: demo_env.sh start|stop DIR}"
shift 2

stop() {
  [ -f "$dir/pids" ] || return 0
  while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/pids"
  while read -r pid; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done <"$dir/pids"
  rm -f "$dir/pids"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: nothing listens on 127.0.0.1:$1 ($2)" >&2
  return 1
}

start() {
  mkdir -p "$dir/service"
  stop
  local bin="${OSTREL_BIN:-$root/build/bin}"
  local ss_port socks_port service_port password
  ss_port=$(free_port)
  socks_port=$(free_port)
  service_port=$(free_port)
  # A fresh shadowsocks password each time: nothing secret is written into the project.
  password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')

  ss-server -s 127.0.0.1 -p "$ss_port" -k "$password" -m chacha20-ietf-poly1305 >"$dir/ss-server.log" 2>&1 &
  echo $! >>"$dir/pids"
  microsocks -i 127.0.0.1 -p "$socks_port" >"$dir/microsocks.log" 2>&1 &
  echo $! >>"$dir/pids"

  python3 - "$dir/nodes.json" "$ss_port" "$password" "$socks_port" <<'PY'
import json, sys
path, ss_port, password, socks_port = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
def node(id, title, source, outbound):
    return {"id": id, "title": title, "source": source, "state": 1,
            "c_json": json.dumps(dict(tag=title, **outbound), ensure_ascii=False)}
nodes = [
    node(1, "香港-01", "HK", {"type": "shadowsocks", "server": "127.0.0.1", "server_port": ss_port,
                             "method": "chacha20-ietf-poly1305", "password": password}),
    node(2, "日本-01", "JP", {"type": "socks", "server": "127.0.0.1", "server_port": socks_port, "version": "5"}),
]
with open(path, "w", encoding="utf-8") as f:
    json.dump(nodes, f, ensure_ascii=False, indent=2)
PY
  chmod 600 "$dir/nodes.json"

  "$bin/ostrel-service" --port "$service_port" --data "$dir/service" --nodes "$dir/nodes.json" "$@" \
    >"$dir/service.out" 2>"$dir/service.log" &
  echo $! >>"$dir/pids"

  wait_for_port "$ss_port" ss-server
  wait_for_port "$socks_port" microsocks
  wait_for_port "$service_port" ostrel-service

  local base="http://127.0.0.1:$service_port"
  cat >"$dir/env" <<EOF
export OSTREL_API_BASE=$base/api
export OSTREL_MIRROR_URL=$base/mirror/catalogue.json
export OSTREL_PROBE_URL=$base/generate_204
export OSTREL_WEB_URL=$base
export OSTREL_GEO_IPAPI=$base/json
export OSTREL_GEO_IPINFO=$base/json
export OSTREL_GEO_IPAPICO=$base/json
export OSTREL_GEO_TRACE=$base/trace
EOF
  echo "demo: service on $base, shadowsocks node on 127.0.0.1:$ss_port (HK), SOCKS node on 127.0.0.1:$socks_port (JP)"
}

case "$action" in
  start) start "$@" ;;
  stop) stop ;;
  *) echo "usage: demo_env.sh start|stop DIR" >&2; exit 2 ;;
esac
