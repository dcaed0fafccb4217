#!/usr/bin/env bash
# Runs the tests of the network clients (service, controller, location and catalogue clients, with their
# error and time-out paths) under valgrind memcheck: Qt is not instrumented by the sanitizers, so a reply
# freed under Qt's feet shows only here. Any report outside the suppressions fails.
# Usage: test_valgrind.sh [built build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
valgrind --tool=memcheck --error-exitcode=97 --errors-for-leak-kinds=none --track-origins=no \
  --suppressions=tests/valgrind.supp --gen-suppressions=all --num-callers=30 \
  "$dir/bin/app_tests" --gtest_filter='HttpUtilsTest.*:ClashApiTest.*:GeoDetectorTest.*:CatalogueTest.*'
