#!/usr/bin/env bash
# Configures and builds everything (Ninja, ccache, precompiled Qt headers).
# Usage: build.sh [build folder, default build] [extra CMake arguments...]
# OSTREL_BUILD_TYPE (default Debug) and OSTREL_BUILD_TARGET (default everything) choose what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths relative to the checkout, so another clone of the project reuses the same cache entries.
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
dir="${1:-build}"
shift || true
build_type="${OSTREL_BUILD_TYPE:-Debug}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" ${OSTREL_BUILD_TARGET:+--target "$OSTREL_BUILD_TARGET"}
