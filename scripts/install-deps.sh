#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and run.sh need. Runs apt-get only when
# something is missing, so a second run changes nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev
  # sd_notify: readiness, status and the watchdog of a station run by systemd.
  libsystemd-dev
  # tl::expected: a value or the reason it could not be had.
  libexpected-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev
  icecast2 ffmpeg curl
  fonts-dejavu-core
  # The Debian package and its checks: shlibdeps, lintian, man, readelf, systemd-analyze.
  dpkg-dev lintian man-db binutils systemd
  # The window: its font, the SVG icon's plugin, and a virtual X session for its tests and
  # screenshot (X server, window manager, tray host, input and screenshot tools).
  fonts-urw-base35 libqt6svg6
  xvfb openbox trayer xdotool imagemagick x11-utils
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg -s "$package" >/dev/null 2>&1; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
