#!/usr/bin/env bash
# Builds the catalogue benchmark in release mode and prints its figures. Arguments go to
# catalogue_bench (--repeat N).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target catalogue_bench
exec "$build/bin/catalogue_bench" "$@"
