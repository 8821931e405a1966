#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libbenchmark-dev
  libpng-dev zlib1g-dev libtiff-dev libjpeg62-turbo-dev libgif-dev
  clang libclang-rt-14-dev
  ghostscript graphicsmagick
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libvulkan-dev
  xvfb xauth xdotool xclip imagemagick fonts-urw-base35
  libtbb-dev libopencv-dev
  pybind11-dev python3-dev python3-numpy python3-dask python3-distributed python3-pytest
  libsane-dev sane-utils cups printer-driver-cups-pdf poppler-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
