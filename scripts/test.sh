#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the suite, then the static check, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the network clients under valgrind, and a short
# run of each fuzzer. OSTREL_QUICK=1 runs the suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

step() {
  local name="$1" started=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: passed in $((SECONDS - started)) s"
}

step "set-up" bash scripts/setup.sh
step "build" bash scripts/build.sh
step "suite" ctest --test-dir build -j2 --output-on-failure --timeout 600
[ "${OSTREL_QUICK:-}" = 1 ] && exit 0
step "static check" bash scripts/check_static.sh build
step "suite under sanitizers" bash scripts/test_sanitized.sh
step "network clients under valgrind" bash scripts/test_valgrind.sh build
step "fuzzers" bash tests/fuzz/run_fuzzers.sh 45
