#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Velomark PC needs.
# Safe to run again: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  clang libclang-rt-14-dev clang-format-14 llvm-14
  qt6-base-dev qt6-base-dev-tools
  libsqlite3-dev zlib1g-dev
  python3-pymodbus python3-serial-asyncio
  libgtest-dev libgmock-dev
  fonts-dseg fonts-osifont
  xvfb xauth x11-apps imagemagick poppler-utils
  desktop-file-utils shared-mime-info libxml2-utils dpkg-dev groff-base librsvg2-bin
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Tests pin the ru_RU and C locales; make sure ru_RU.UTF-8 exists.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
  echo "setup: generating ru_RU.UTF-8"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  else
    $SUDO localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
  fi
fi
echo "setup: all packages present"
