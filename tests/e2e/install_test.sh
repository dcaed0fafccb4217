#!/usr/bin/env bash
# `cmake --install` puts the product where the package puts it, and the installed copy runs on its own:
# the executable and its three libraries in a private folder, the command, the menu entry and the icon.
# Usage: install_test.sh <build folder>
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
private="$prefix/usr/lib/ostrel"
for f in Ostrel libApp.so libostrel-engine.so libcore.so assets/flags/jp.svg; do
  [ -e "$private/$f" ] || fail "$f is not in the private folder"
done
[ "$(readlink "$prefix/usr/bin/ostrel")" = ../lib/ostrel/Ostrel ] || fail "the command does not lead to the executable"
[ -f "$prefix/usr/share/icons/hicolor/scalable/apps/ostrel.svg" ] || fail "no icon in the icon theme"
entry="$prefix/usr/share/applications/ostrel.desktop"
grep -qx 'Exec=ostrel' "$entry" && grep -qx 'Icon=ostrel' "$entry" || fail "the menu entry does not start ostrel with its icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "the menu entry is not valid"; fi
# Nothing of the build folder may be needed at run time.
readelf -d "$private/Ostrel" "$private/libApp.so" | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN\]' && fail "a library path other than \$ORIGIN"
# The installed copy starts, finds its core beside it and ends cleanly.
bash "$here/host_lifecycle_test.sh" "$private" TERM
echo "installed layout is complete"
