#!/usr/bin/env bash
# Installs the Debian packages Kavrel needs to build, run and test.
# The one list of packages; `make run` and `make test` both call this.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev libqt6sql6-ibase qt6-base-dev-tools
  firebird3.0-server-core libfbclient2 firebird-dev
  libxml2-dev libxml2-utils
  libxlsxwriter-dev libzip-dev libfreexl-dev
  libgtest-dev googletest
  xvfb xauth x11-apps
  poppler-utils
  qt6-translations-l10n
  python3-openpyxl python3-dbfread
  clang clang-format libclang-rt-14-dev
  fonts-dejavu-core fonts-unifont
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
