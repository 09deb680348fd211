#!/bin/sh
# Installs, from Debian's archive only, everything the build, the program and
# the tests need. Safe to run again: apt skips what is already there.
set -eu

packages="
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  qt6-translations-l10n qt6-l10n-tools qt6-tools-dev
  poppler-utils dbus
  libgl-dev
  libssl-dev openssl
  libcurl4-openssl-dev slapd
  libxml2-dev libxmlsec1-dev libxmlsec1-openssl xmlsec1
  libpcsclite-dev pcscd pcsc-tools vsmartcard-vpcd
  softhsm2 opensc opensc-pkcs11 libp11-kit-dev
  gnutls-bin
  curl tinyproxy dante-server slapd
  clang libclang-rt-14-dev
  xdg-utils xvfb xauth fonts-dejavu-core
  hyperfine valgrind time
  dpkg-dev lintian desktop-file-utils appstream x11-utils man-db
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
