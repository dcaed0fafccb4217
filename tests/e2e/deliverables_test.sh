#!/usr/bin/env bash
# The three deliverables are separate: the host does not link the App library, the App library does not
# link the core, and the core exports its four functions with C linkage.
set -euo pipefail
bin="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
needed "$bin/Ostrel" | grep -qx 'libApp.so' && fail "Ostrel links libApp.so"
needed "$bin/libApp.so" | grep -q '^libcore' && fail "libApp.so links the core"
for fn in setupOnce setup startWithContent stop; do
  nm -D --defined-only "$bin/libcore.so" | awk '{print $3}' | grep -qx "$fn" || fail "libcore.so does not export $fn with C linkage"
done
echo "deliverables are separate"
