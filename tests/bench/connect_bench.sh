#!/usr/bin/env bash
# Builds the connect benchmark in release mode and prints its figures. Arguments go to connect_bench
# (--repeat N, --nodes N). The core's ports 13566 and 13564 must be free.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench-release"
OSTREL_BUILD_TYPE=Release OSTREL_BUILD_TARGET=connect_bench bash "$root/scripts/build.sh" "$build" >/dev/null
exec "$build/bin/connect_bench" "$@"
