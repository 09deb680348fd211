#!/bin/sh
# Makes the demo device's certificates with the openssl command, each with its
# RSA key: a demo certification authority, a qualified signature certificate
# (non-repudiation, tax code, given name and surname) and a CNS-style
# authentication certificate for the same fictitious holder, MARIO ROSSI.
#
#   make-demo-certs.sh OUTPUT_FOLDER
#
# Writes ca.pem, firma.pem/.der/.key and autenticazione.pem/.der/.key (keys in
# PKCS#8 PEM). Every name and number in them is invented for the demo.
set -eu

out=${1:?usage: make-demo-certs.sh OUTPUT_FOLDER}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

new_key() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null
}

new_key "$out/ca.key"
openssl req -new -x509 -utf8 -key "$out/ca.key" -days 7300 -set_serial 1 \
  -subj "/C=IT/O=VaKi Demo/OU=Dispositivo dimostrativo/CN=VaKi Demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" \
  -out "$out/ca.pem"

# leaf NAME SUBJECT SERIAL KEY_USAGE
leaf() {
  name=$1 subject=$2 serial=$3 usage=$4
  new_key "$out/$name.key"
  cat >"$work/$name.ext" <<EXT
basicConstraints = critical, CA:FALSE
keyUsage = critical, $usage
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EXT
  openssl req -new -utf8 -key "$out/$name.key" -subj "$subject" -out "$work/$name.csr"
  openssl x509 -req -in "$work/$name.csr" -CA "$out/ca.pem" -CAkey "$out/ca.key" \
    -set_serial "$serial" -days 1825 -sha256 -extfile "$work/$name.ext" \
    -out "$out/$name.pem" 2>/dev/null
  openssl x509 -in "$out/$name.pem" -outform DER -out "$out/$name.der"
}

holder="/C=IT/O=VaKi Demo/SN=ROSSI/GN=MARIO/serialNumber=TINIT-RSSMRA80A01H501U"
leaf firma "$holder/dnQualifier=20261216/CN=ROSSI MARIO" 0x7A3F0011 nonRepudiation
# The authentication certificate names its holder the way CNS cards do: in the
# common name, surname/given name/tax code/card number.
leaf autenticazione \
  "/C=IT/O=VaKi Demo/OU=Carta Nazionale dei Servizi/serialNumber=RSSMRA80A01H501U/CN=ROSSI\/MARIO\/RSSMRA80A01H501U\/7420000100000001" \
  0x7A3F0012 digitalSignature
