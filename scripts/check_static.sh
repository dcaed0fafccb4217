#!/usr/bin/env bash
# clang-tidy over the project's own sources with the checks in .clang-tidy; any finding fails.
# Usage: check_static.sh [configured build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
root="$(pwd)"
files=$(git ls-files 'src/*.cpp' 'tests/*.cpp' 'tools/*.cpp' | grep -v '^tests/fuzz/' | sed "s|^|$root/|")
# The compile commands are g++'s; Asio does not detect clang's coroutine support by itself.
# shellcheck disable=SC2086
run-clang-tidy-19 -quiet -p "$dir" -j "$(nproc)" -warnings-as-errors='*' \
  -extra-arg=-DASIO_HAS_CO_AWAIT=1 -extra-arg=-DASIO_HAS_STD_COROUTINE=1 $files >"$dir/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$dir/clang-tidy.log" | sort -u >&2 || cat "$dir/clang-tidy.log" >&2
  echo "clang-tidy found problems (full output in $dir/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: no findings"
