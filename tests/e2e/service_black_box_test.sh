#!/usr/bin/env bash
# Runs the application offscreen against a stand-in service, as a user would, and ends it with SIGTERM.
#   forced-sign-out: the first user-record reply says the device was signed out (1507); the application
#                    must sign in again with a new device id within 2 s, keep running and exit 0.
#   slow:            every reply comes after 7 s; the application must keep running and exit 0.
# Usage: service_black_box_test.sh <bin folder> <mode> [runs]
set -euo pipefail
bin="$1"
mode="$2"
runs="${3:-1}"
here="$(cd "$(dirname "$0")" && pwd)"

run_once() {
  local work service_pid app_pid port status=0
  work=$(mktemp -d)
  python3 "$here/stand_in_service.py" --mode "$mode" --log "$work/requests.log" --port-file "$work/port" &
  service_pid=$!
  # shellcheck disable=SC2064
  trap "kill $service_pid 2>/dev/null || true; rm -rf '$work'" RETURN
  for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  port=$(cat "$work/port")
  local base="http://127.0.0.1:$port"
  HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" GSETTINGS_BACKEND=keyfile QT_QPA_PLATFORM=offscreen \
    OSTREL_API_BASE="$base/api" OSTREL_MIRROR_URL="$base/mirror" OSTREL_PROBE_URL="$base/generate_204" \
    OSTREL_GEO_IPAPI="$base/json" OSTREL_GEO_IPINFO="$base/json" OSTREL_GEO_IPAPICO="$base/json" \
    OSTREL_GEO_TRACE="$base/trace" \
    "$bin/Ostrel" >"$work/out.log" 2>"$work/err.log" &
  app_pid=$!

  fail() {
    echo "FAIL ($mode): $1" >&2
    tail -n 40 "$work/err.log" >&2
    kill -9 "$app_pid" 2>/dev/null || true
    return 1
  }
  logins() {
    if [ -f "$work/requests.log" ]; then grep -c '"path": "/api/v1/login"' "$work/requests.log" || true; else echo 0; fi
  }

  if [ "$mode" = forced-sign-out ]; then
    for _ in $(seq 1 150); do [ "$(logins)" -ge 2 ] && break; sleep 0.1; done
    [ "$(logins)" -ge 2 ] || { fail "no second sign-in"; return 1; }
    python3 - "$work/requests.log" <<'PY' || { fail "the second sign-in was late or reused the device id"; return 1; }
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
logins = [l for l in lines if l["path"] == "/api/v1/login"]
refused = next(l for l in lines if l["path"] == "/api/v1/auth/user")
devices = [json.loads(l["body"])["device_id"] for l in logins[:2]]
late = logins[1]["time"] - refused["time"]
print(f"signed in again {late:.2f} s after the forced sign-out")
sys.exit(0 if devices[0] != devices[1] and late < 2.0 else 1)
PY
    sleep 1
  else
    sleep 9
  fi
  kill -0 "$app_pid" 2>/dev/null || { fail "the application ended on its own"; return 1; }
  kill -TERM "$app_pid"
  wait "$app_pid" || status=$?
  [ "$status" -eq 0 ] || { fail "exit status $status after SIGTERM"; return 1; }
  if grep -E -q 'ERROR: (Address|Undefined|Leak)Sanitizer|runtime error:' "$work/err.log"; then
    fail "the sanitizer reported a fault"
    return 1
  fi
}

for run in $(seq 1 "$runs"); do
  run_once || { echo "run $run of $runs failed" >&2; exit 1; }
done
echo "$mode: $runs run(s) passed"
