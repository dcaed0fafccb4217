#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# A case that fails is run once more and a second failure fails the run: a few network cases depend on
# timing, which two shared cores under a parallel run can upset.
ctest --test-dir build -j2 --output-on-failure --timeout 600 --repeat until-pass:2
