#!/bin/sh
# Makes the demo device in a folder of the build tree, once; later runs reuse
# it, --reset makes it again from scratch (every PIN back to the one below).
#
#   setup-demo.sh DEVICE_FOLDER MODULE_FOLDER [--reset]
#
# MODULE_FOLDER holds the demo's PKCS#11 module (vaki-demo-pkcs11.so, also
# reachable as zezodi4voruv.so). The device folder gets:
#   certs/          the demo certificates and keys (make-demo-certs.sh)
#   card/           the active CNS card of "Virtual PCD 00 00", for the
#                   virtual card (vaki-vcard --cns), driven by OpenSC as a real
#                   card is: the authentication certificate under PIN CNS0,
#                   the signature certificate under PIN CNS1, both with PIN
#                   12345678 and PUK 87654321 (testbed/cnscard/make-cns-card.sh)
#   tokens/         two SoftHSM2 tokens: "Demo CNS attiva", with user PIN
#                   12345678, PUK (security officer PIN) 87654321, the two
#                   certificates and their keys; "Demo CNS nuova", not yet
#                   activated: PUK 87654321 and no user PIN, like a device
#                   fresh from its sealed envelope (PIN and PUK 87654321)
#   softhsm2.conf   SoftHSM2's configuration for those tokens
#   pkcs11.conf     the module's configuration: the active token is slot 0,
#                   the "Marvok" token; the new one answers as the card in
#                   "Virtual PCD 00 01"
#   atr.ini         the shipped table (the active card goes to OpenSC), with
#                   the new card's ATR sent to the demo module first
#   caCertsList     trusts the demo authority
#   home/           the demo's home folder, with ~/.vaki/vaki.ini storing
#                   "Virtual PCD 00 00" as the reader
#   env             the environment the program needs, one NAME=value a line
set -eu

device=${1:?usage: setup-demo.sh DEVICE_FOLDER MODULE_FOLDER [--reset]}
modules=${2:?usage: setup-demo.sh DEVICE_FOLDER MODULE_FOLDER [--reset]}
reset=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
modules=$(cd "$modules" && pwd)

pin=12345678
puk=87654321
active="Demo CNS attiva"
fresh="Demo CNS nuova"
softhsm=/usr/lib/softhsm/libsofthsm2.so

if [ "$reset" = --reset ]; then
  rm -rf "$device"
elif [ -f "$device/ready" ]; then
  exit 0
fi
# A set-up cut short leaves no "ready" mark: start it again from nothing.
rm -rf "$device"
mkdir -p "$device/tokens" "$device/home/.vaki"
device=$(cd "$device" && pwd)
chmod 700 "$device/home" "$device/home/.vaki"

"$here/make-demo-certs.sh" "$device/certs"

# The active card: the card folder of the tests' virtual CNS card, holding
# the demo's own certificates and keys.
sh "$here/../testbed/cnscard/make-cns-card.sh" "$device/card" --pin "$pin" --puk "$puk" --cns1 \
  >/dev/null
for pair in cns0:autenticazione cns1:firma; do
  for kind in key der pem; do
    cp "$device/certs/${pair#*:}.$kind" "$device/card/${pair%%:*}.$kind"
  done
done
cp "$device/certs/ca.pem" "$device/card/ca.pem"
rm -f "$device/card/ca.key"

cat >"$device/softhsm2.conf" <<EOF
directories.tokendir = $device/tokens
objectstore.backend = file
log.level = ERROR
slots.removable = false
EOF
SOFTHSM2_CONF="$device/softhsm2.conf"
export SOFTHSM2_CONF

# The new device first, on SoftHSM2's only free slot: initialised by its
# security officer alone, so its user PIN is not set.
pkcs11-tool --module "$softhsm" --init-token --label "$fresh" --so-pin "$puk" >/dev/null
softhsm2-util --init-token --free --label "$active" --so-pin "$puk" --pin "$pin" >/dev/null

# import ID LABEL NAME: the key and the certificate under one CKA_ID.
import() {
  softhsm2-util --import "$device/certs/$3.key" --token "$active" --id "$1" --label "$2" \
    --pin "$pin" >/dev/null
  pkcs11-tool --module "$softhsm" --token-label "$active" --login --pin "$pin" \
    --write-object "$device/certs/$3.der" --type cert --id "$1" --label "$2" >/dev/null
}
import 01 "Firma digitale" firma
import 02 "Autenticazione" autenticazione

# The module orders the initialised tokens by label ("attiva" before
# "nuova"), so the active token is slot 0 and the new one slot 1.
cat >"$device/pkcs11.conf" <<EOF
# Demo device: SoftHSM2 tokens behind the reader names of vpcd.
module=$softhsm
slot.0.description=Marvok
slot.1.description=Virtual PCD 00 01
EOF

{
  cat <<'EOF'
# ATR table of the VaKi Util demo. The new card (vaki-vcard with this ATR in
# "Virtual PCD 00 01") is the demo's SoftHSM2 token still to activate; matched
# through "_", so it counts as an Italian CNS card. Every other card, the
# active demo card in "Virtual PCD 00 00" among them, goes by the shipped
# table below: OpenSC's CNS driver, as for a real card.
atr=3bff1800ff8131fe55006b02090303010101434e53103180__
lib=vaki-demo-pkcs11.so

EOF
  cat "$here/../data/atr.ini"
} >"$device/atr.ini"

{
  echo "# caCertsList of the VaKi Util demo: only the demo authority is trusted."
  echo "# $(openssl x509 -in "$device/certs/ca.pem" -noout -subject)"
  cat "$device/certs/ca.pem"
} >"$device/caCertsList"

printf '[Settings]\nreader=Virtual PCD 00 00\n' >"$device/home/.vaki/vaki.ini"
chmod 600 "$device/home/.vaki/vaki.ini"

cat >"$device/env" <<EOF
HOME=$device/home
SOFTHSM2_CONF=$device/softhsm2.conf
VAKI_P11SHIM_CONF=$device/pkcs11.conf
LD_LIBRARY_PATH=$modules
EOF
touch "$device/ready"
