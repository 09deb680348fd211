#!/bin/sh
# Makes a card folder for the virtual CNS card (vaki-vcard --cns FOLDER) from
# scratch: a test certification authority, the authentication key and its
# certificate in the shape of an Italian CNS authentication certificate, the
# personal data and serial number of the fictitious MARIO ROSSI (tax code
# RSSMRA80A01H501U), and the state file with the PINs.
#
#   make-cns-card.sh FOLDER [--bits 1024|2048] [--pin PIN] [--puk PUK]
#                    [--cns1 [--pin1 PIN] [--puk1 PUK]]
#
# Defaults: RSA-2048, PIN 12345678, PUK 87654321; --cns1 adds a signature key
# and certificate (non-repudiation) under a second PIN and PUK, by default the
# same as the first ones. Writes into FOLDER:
#
#   ca.pem, ca.key           the test authority
#   cns0.key, cns0.der, cns0.pem   authentication key and certificate
#   cns1.key, cns1.der, cns1.pem   with --cns1: signature key and certificate
#   personal-data, serial, state   the card's other files; card.log is removed
#
# Every name and number in them is invented.
set -eu

usage() {
  echo "usage: make-cns-card.sh FOLDER [--bits 1024|2048] [--pin PIN] [--puk PUK] [--cns1 [--pin1 PIN] [--puk1 PUK]]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
out=$1
shift
bits=2048 pin=12345678 puk=87654321 cns1="" pin1="" puk1=""
while [ $# -gt 0 ]; do
  case $1 in
    --bits) [ $# -ge 2 ] || usage; bits=$2; shift 2 ;;
    --pin) [ $# -ge 2 ] || usage; pin=$2; shift 2 ;;
    --puk) [ $# -ge 2 ] || usage; puk=$2; shift 2 ;;
    --pin1) [ $# -ge 2 ] || usage; pin1=$2; shift 2 ;;
    --puk1) [ $# -ge 2 ] || usage; puk1=$2; shift 2 ;;
    --cns1) cns1=yes; shift ;;
    *) usage ;;
  esac
done
case $bits in 1024 | 2048) ;; *) usage ;; esac
for secret in "$pin" "$puk" "${pin1:-$pin}" "${puk1:-$puk}"; do
  case $secret in
    *[!0-9]* | "") echo "make-cns-card.sh: PINs and PUKs are 5 to 8 digits" >&2; exit 2 ;;
  esac
  [ ${#secret} -ge 5 ] && [ ${#secret} -le 8 ] || { echo "make-cns-card.sh: PINs and PUKs are 5 to 8 digits" >&2; exit 2; }
done

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

new_key() {
  openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -out "$1" 2>/dev/null
}

new_key "$out/ca.key" 2048
openssl req -new -x509 -utf8 -key "$out/ca.key" -days 7300 -set_serial 1 \
  -subj "/C=IT/O=VaKi Test/OU=Carte di prova/CN=VaKi Test CNS CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" \
  -out "$out/ca.pem"

tax_code=RSSMRA80A01H501U
card_number=7420000100000001

# leaf NAME SUBJECT SERIAL EXTENSIONS
leaf() {
  name=$1 subject=$2 serial=$3
  new_key "$out/$name.key" "$bits"
  printf '%s\n' "basicConstraints = critical, CA:FALSE" "$4" \
    "subjectKeyIdentifier = hash" "authorityKeyIdentifier = keyid" >"$work/$name.ext"
  openssl req -new -utf8 -key "$out/$name.key" -subj "$subject" -out "$work/$name.csr"
  openssl x509 -req -in "$work/$name.csr" -CA "$out/ca.pem" -CAkey "$out/ca.key" \
    -set_serial "$serial" -days 1825 -sha256 -extfile "$work/$name.ext" \
    -out "$out/$name.pem" 2>/dev/null
  openssl x509 -in "$out/$name.pem" -outform DER -out "$out/$name.der"
}

# The authentication certificate names its holder the way CNS cards do: in the
# common name, surname/given name/tax code/card number; used for TLS client
# authentication, as the cards' certificates are.
leaf cns0 \
  "/C=IT/O=VaKi Test/OU=Carta Nazionale dei Servizi/serialNumber=$tax_code/CN=ROSSI\/MARIO\/$tax_code\/$card_number" \
  0x5C4E0001 "keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth"
if [ -n "$cns1" ]; then
  leaf cns1 \
    "/C=IT/O=VaKi Test/SN=ROSSI/GN=MARIO/serialNumber=TINIT-$tax_code/dnQualifier=$card_number/CN=ROSSI MARIO" \
    0x5C4E0002 "keyUsage = critical, nonRepudiation"
else
  rm -f "$out/cns1.key" "$out/cns1.der" "$out/cns1.pem"
fi

# Personal data: six hexadecimal digits giving the length of the rest, then
# every field as two hexadecimal digits of length and its value: issuer,
# issue date, expiry date, surname, given name, birth date, sex, height, tax
# code, citizenship, birth town, birth country, birth record, residence town,
# address, notes for citizens abroad.
fields=""
for field in 08010101 01012024 01012030 ROSSI MARIO 01011980 M 175 "$tax_code" 1 H501 "" \
  "" H501 "VIA ROMA 1" ""; do
  fields="$fields$(printf '%02X' ${#field})$field"
done
printf '%06X%s' ${#fields} "$fields" >"$out/personal-data"
printf '%s' "$card_number" >"$out/serial"

{
  echo "# Virtual CNS card: its PINs and tries left, rewritten on every change"
  printf '%s\n' "cns0.pin=$pin" "cns0.pin.tries=3" "cns0.pin.max=3" \
    "cns0.puk=$puk" "cns0.puk.tries=10" "cns0.puk.max=10"
  if [ -n "$cns1" ]; then
    printf '%s\n' "cns1.pin=${pin1:-$pin}" "cns1.pin.tries=3" "cns1.pin.max=3" \
      "cns1.puk=${puk1:-$puk}" "cns1.puk.tries=10" "cns1.puk.max=10"
  fi
} >"$out/state"
rm -f "$out/card.log"
