#!/usr/bin/env bash
# Installs every Debian and npm package the build, the tests and running need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev qtkeychain-qt6-dev libgl-dev
  nlohmann-json3-dev libsimdjson-dev libasio-dev libcpp-httplib-dev libssl-dev libsqlite3-dev
  libgtest-dev libgmock-dev
  xvfb xauth trayer x11-utils imagemagick fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji
  curl microsocks shadowsocks-libev socat python3 python3-xlib xdotool
  libglib2.0-bin gsettings-desktop-schemas dbus-bin
  dbus-daemon at-spi2-core python3-gi python3-pyatspi gir1.2-atspi-2.0
  clang-tidy-19 clang libclang-rt-14-dev valgrind
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Country flags for the region list.
if [ ! -d node_modules/flag-icons/flags ]; then
  npm install --no-audit --no-fund --silent
fi
