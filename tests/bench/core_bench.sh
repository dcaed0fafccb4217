#!/usr/bin/env bash
# Builds the core in release mode and prints its benchmark figures. Arguments go to core_bench
# (--mib N, --repeat N, --relays N).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-core-release"
OSTREL_BUILD_TYPE=Release OSTREL_BUILD_TARGET=core_bench bash "$root/scripts/build.sh" "$build" -DOSTREL_BUILD_APP=OFF >/dev/null
exec "$build/bin/core_bench" "$@"
