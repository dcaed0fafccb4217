#!/usr/bin/env bash
# Builds the core in release mode and prints its benchmark figures. Arguments go to core_bench
# (--mib N, --repeat N, --relays N).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-core-release"
cmake -S "$root" -B "$build" -G Ninja -DOSTREL_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target core_bench
exec "$build/bin/core_bench" "$@"
