#!/bin/sh
# Builds the Debian package build-deb/vaki-util_<version>_amd64.deb: a release
# build with Debian's hardening flags, installed under /usr with its data in
# /usr/share/vaki, packed by CPack. Prints the package's path last.
#
#   ./scripts/package.sh          then, as root:
#   apt-get install ./build-deb/vaki-util_*_amd64.deb
set -eu
cd "$(dirname "$0")/.."
dir=build-deb
jobs=$(nproc 2>/dev/null || echo 2)

launchers=""
if command -v ccache >/dev/null 2>&1; then
  launchers="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

# The flags Debian builds its own packages with (stack protector, fortified
# functions, read-only relocations, immediate binding, position-independent
# program).
DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CPPFLAGS LDFLAGS
CXXFLAGS="$CXXFLAGS $CPPFLAGS"
CFLAGS="$CFLAGS $CPPFLAGS"
export CXXFLAGS CFLAGS

# The package holds what the targets below build, which are built in
# parallel; without CMAKE_SKIP_INSTALL_ALL_DEPENDENCY cpack would first build
# the rest of the tree (test bed, demo) one job at a time, for nothing.
# shellcheck disable=SC2086
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAKI_WERROR=ON \
  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr -DVAKI_DATA_DIR=/usr/share/vaki \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $launchers >/dev/null
targets="vakiutil vaki-trustlist Trevel vaki_documents vaki_desktop_files"
if cmake --build "$dir" --target help | grep -q '\.\.\. vakifirma$'; then
  targets="$targets vakifirma"
fi
# shellcheck disable=SC2086
cmake --build "$dir" -j"$jobs" --target $targets
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/vaki-util_*_amd64.deb
