#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build-asan -DOSTREL_SANITIZE=ON
# Leaks are left to valgrind's run: Qt keeps caches for the life of the process by design.
export ASAN_OPTIONS="detect_stack_use_after_return=1:detect_leaks=0:strict_init_order=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# The sanitizer runtime intercepts dlopen, so the loader no longer searches beside the caller: name the folder.
export LD_LIBRARY_PATH="$(pwd)/build-asan/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
ctest --test-dir build-asan -j2 --output-on-failure --timeout 900
