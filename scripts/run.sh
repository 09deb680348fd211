#!/bin/sh
# Sets up a fresh Debian 12 machine (as root, or with sudo) and starts VaKi
# Util from the build tree: installs what is missing, builds the program and
# its data folder (build/share/vaki), starts pcscd with the vpcd virtual
# readers, and, when no real reader is attached and the virtual card program
# has been built, inserts the virtual CNS card into "Virtual PCD 00 00" for the
# time the program runs. Without a display the program runs on a virtual X
# server (Xvfb), where no one can see it: the script says so, and Ctrl+C stops
# it.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
dir=build

./scripts/install-deps.sh

# The same configuration as the test command, so both share one build tree.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVAKI_WERROR=ON \
  -DVAKI_DATA_DIR="$root/$dir/share/vaki"
targets="vakiutil vaki_documents"
if cmake --build "$dir" --target help 2>/dev/null | grep -q 'vaki-vcard'; then
  targets="$targets vaki-vcard"
fi
# shellcheck disable=SC2086
cmake --build "$dir" -j"$jobs" --target $targets

./scripts/start-pcscd.sh

# Readers that are not vpcd's virtual ones.
real_readers() {
  timeout 5 pcsc_scan -r 2>/dev/null | grep -E '^[0-9]+: ' | grep -v 'Virtual PCD' || true
}

vcard="$root/$dir/tests/pcsc/vaki-vcard"
vcard_pid=""
stop_vcard() {
  if [ -n "$vcard_pid" ]; then
    kill "$vcard_pid" 2>/dev/null || true
    wait "$vcard_pid" 2>/dev/null || true
    vcard_pid=""
  fi
}
trap stop_vcard EXIT
trap 'stop_vcard; exit 130' INT TERM

if [ -x "$vcard" ]; then
  if [ -z "$(real_readers)" ]; then
    echo "No real smart-card reader attached: inserting the virtual CNS card ($vcard)."
    "$vcard" &
    vcard_pid=$!
  else
    echo "Real smart-card reader attached: the virtual card is not started."
  fi
fi

launcher=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<'EOF'
No display ($DISPLAY and $WAYLAND_DISPLAY are empty): VaKi Util runs on a
virtual X server (xvfb-run), where nobody can see or answer its windows.
A first start (no reader stored yet in ~/.vaki/vaki.ini) waits there for good
on the About box and then on the reader question; so would a start-up error.
Press Ctrl+C to stop it. To use the program, run this script from a desktop
session (or over ssh -X).
EOF
  launcher=xvfb
fi

status=0
if [ -n "$launcher" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root/$dir/app/vakiutil" || status=$?
else
  "$root/$dir/app/vakiutil" || status=$?
fi
exit "$status"
