#!/usr/bin/env bash
# Builds the catalogue benchmark in release mode and prints its figures. Arguments go to
# catalogue_bench (--repeat N).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench-release"
OSTREL_BUILD_TYPE=Release OSTREL_BUILD_TARGET=catalogue_bench bash "$root/scripts/build.sh" "$build" >/dev/null
exec "$build/bin/catalogue_bench" "$@"
