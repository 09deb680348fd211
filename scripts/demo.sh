#!/bin/sh
# Starts VaKi Util on the demo device, for trying every action without a card:
# in "Virtual PCD 00 00" a virtual CNS card driven by OpenSC's own CNS driver,
# as a real card is; in "Virtual PCD 00 01" and behind the "Marvok" entry,
# SoftHSM2 tokens (a card still to activate, an active token); in a home
# folder of the demo's own (the user's ~/.vaki is never read or touched). Made once in build/demo/device and
# reused; --reset makes it again (PINs back to those printed below).
#
#   ./scripts/demo.sh [--reset]
#
# Run from a fresh Debian 12 machine as root (or with sudo), like run.sh.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build
reset=""
case "${1:-}" in
  "") ;;
  --reset) reset=--reset ;;
  *)
    echo "usage: scripts/demo.sh [--reset]" >&2
    exit 2
    ;;
esac

./scripts/install-deps.sh
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVAKI_WERROR=ON \
  -DVAKI_DATA_DIR="$root/$dir/share/vaki" >/dev/null
cmake --build "$dir" -j"$(nproc 2>/dev/null || echo 2)" \
  --target vakiutil vaki_documents vaki-vcard vaki_demo_pkcs11
./scripts/start-pcscd.sh

device="$root/$dir/demo/device"
demo/setup-demo.sh "$device" "$root/$dir/demo/lib" $reset

# The demo's own table and authority list, copied at every start so that they
# are newer than the installation's copies and the program keeps them.
cp "$device/atr.ini" "$device/caCertsList" "$device/home/.vaki/"

# The vpcd readers belong to the whole machine: wait for any test that is
# putting its own cards into them.
lock=/tmp/vaki-vpcd.lock
# Opened for reading, as flock(1) does, so that a lock file made by another
# user serves too.
[ -e "$lock" ] || : >"$lock"
exec 9<"$lock"
if ! flock -n 9; then
  echo "The virtual readers are in use (a test is running); waiting for them..."
  flock 9
fi

cards=""
program=""
# shellcheck disable=SC2317 # called by the traps
stop_all() {
  for pid in $program $cards; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  program=""
  cards=""
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT TERM

vcard="$root/$dir/testbed/vaki-vcard"
"$vcard" --reader 0 --cns "$device/card" >"$device/vcard0.log" 2>&1 &
cards="$cards $!"
"$vcard" --reader 1 3bff1800ff8131fe55006b02090303010101434e531031809d \
  >"$device/vcard1.log" 2>&1 &
cards="$cards $!"
for reader in 0 1; do
  i=0
  until grep -q 'card ' "$device/vcard$reader.log"; do
    i=$((i + 1))
    if [ "$i" -gt 150 ]; then
      echo "The virtual card did not reach reader $reader:" >&2
      cat "$device/vcard$reader.log" >&2
      exit 1
    fi
    sleep 0.1
  done
done

cat <<'EOF'

================================================================
 VaKi Util - DISPOSITIVO DIMOSTRATIVO (demo)
================================================================
 Questo NON è un dispositivo di firma vero.

 "Virtual PCD 00 00" (lettore già scelto): carta CNS virtuale,
     gestita da OpenSC come una carta vera, intestata a MARIO ROSSI
     PIN 12345678   PUK 87654321
 "Marvok": token attivo (SoftHSM2), stesso titolare
     PIN 12345678   PUK 87654321
 "Virtual PCD 00 01": carta nuova, da attivare con
     "Attivazione PIN di Firma": PUK e PIN della busta 87654321

 Il lettore si cambia dal menu. Le impostazioni della demo stanno
 in build/demo/device/home/.vaki: la tua ~/.vaki non è toccata.
 PIN cambiati o bloccati? ./scripts/run.sh --demo-reset
 Per uscire: chiudi la finestra o premi Ctrl+C qui.
================================================================

EOF

# The demo's home folder replaces HOME: keep the display's key where X
# clients look for it by default.
if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-/nonexistent}/.Xauthority" ]; then
  XAUTHORITY="$HOME/.Xauthority"
  export XAUTHORITY
fi
set -a
# shellcheck disable=SC1091
. "$device/env"
set +a

# In the background, so that Ctrl+C or a stop of this script reaches the
# trap above, which closes the program and takes the cards out again.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the demo runs on a virtual X server (xvfb-run), where nobody can see it; Ctrl+C stops it."
  xvfb-run -a -s "-screen 0 1280x1024x24" "$root/$dir/app/vakiutil" 9>&- &
else
  "$root/$dir/app/vakiutil" 9>&- &
fi
program=$!
status=0
wait "$program" || status=$?
program=""
exit "$status"
