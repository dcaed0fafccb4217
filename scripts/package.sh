#!/usr/bin/env bash
# Builds the Debian package from a Release build: build-release/ostrel_<version>-<build>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
OSTREL_BUILD_TYPE=Release bash scripts/build.sh build-release -DOSTREL_BUILD_TESTS=OFF
(cd build-release && cpack -G DEB >/dev/null)
ls build-release/ostrel_*.deb
