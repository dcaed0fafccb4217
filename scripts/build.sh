#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, ccache, precompiled Qt headers).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
build_type="${OSTREL_BUILD_TYPE:-Debug}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build build -j"$(nproc)"
