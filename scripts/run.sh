#!/bin/sh
# Sets up a fresh Debian 12 machine (as root, or with sudo) and starts VaKi
# Util from the build tree: installs what is missing, builds the program and
# its data folder (build/share/vaki) and starts pcscd with the vpcd virtual
# readers. When no real smart-card reader holds a card (or with --demo) it
# starts the program on the demo device instead (scripts/demo.sh): a virtual
# CNS card backed by SoftHSM2 tokens, in a home folder of the demo's own;
# --demo-reset makes the demo device again first. Without a display the
# program runs on a virtual X server (Xvfb), where no one can see it: the
# script says so, and Ctrl+C stops it.
#
#   ./scripts/run.sh [--demo | --demo-reset]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
dir=build

case "${1:-}" in
  "") ;;
  --demo) exec ./scripts/demo.sh ;;
  --demo-reset) exec ./scripts/demo.sh --reset ;;
  *)
    echo "usage: scripts/run.sh [--demo | --demo-reset]" >&2
    exit 2
    ;;
esac

./scripts/install-deps.sh

# The same configuration as the test command, so both share one build tree.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVAKI_WERROR=ON \
  -DVAKI_DATA_DIR="$root/$dir/share/vaki"
cmake --build "$dir" -j"$jobs" --target vakiutil vaki_documents

./scripts/start-pcscd.sh

# Readers other than vpcd's virtual ones that hold a card, as OpenSC's
# reader list shows them ("Nr. Card Features Name").
real_cards() {
  timeout 10 opensc-tool --list-readers 2>/dev/null |
    awk '$1 ~ /^[0-9]+$/ && $2 == "Yes"' | grep -v 'Virtual PCD' || true
}

if [ -z "$(real_cards)" ]; then
  echo "No card in a real smart-card reader: starting the demo device."
  exec ./scripts/demo.sh
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<'EOF2'
No display ($DISPLAY and $WAYLAND_DISPLAY are empty): VaKi Util runs on a
virtual X server (xvfb-run), where nobody can see or answer its windows.
A first start (no reader stored yet in ~/.vaki/vaki.ini) waits there for good
on the About box and then on the reader question; so would a start-up error.
Press Ctrl+C to stop it. To use the program, run this script from a desktop
session (or over ssh -X).
EOF2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$root/$dir/app/vakiutil"
fi
exec "$root/$dir/app/vakiutil"
