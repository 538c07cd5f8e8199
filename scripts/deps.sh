#!/bin/bash
# Installs the Debian packages that building, running and testing need,
# only those that are missing. Given package names, installs those instead.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth fonts-liberation2
  librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2
  dpkg-dev desktop-file-utils appstream man-db lintian
  libxml2-utils python3
  dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
)

if [ "$#" -gt 0 ]; then PACKAGES=("$@"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
