#!/bin/sh
# Makes the fixtures of the vakifirma tests with the openssl command: two
# test authorities, signers with their keys, and files signed by
# `openssl cms -sign -cades`, the independent peer whose files vakifirma must
# verify.
#
#   make-signed.sh OUTPUT_FOLDER
#
# "VaKi Firma Test CA" issues mario (new-generation, non-repudiation),
# giulia (a second signer) and expired; "Altra CA di prova" issues altro.
# trusted/caCertsList lists only the first authority.
set -eu

out=${1:?usage: make-signed.sh OUTPUT_FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work="$out/work"
rm -rf "$work"
mkdir -p "$work" "$out/trusted"

new_key() {
  openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:${2:-2048}" -out "$1" 2>/dev/null
}

cat > "$work/ext.cnf" <<'CNF'
[ ca ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[ signer ]
keyUsage = critical, nonRepudiation
CNF

make_ca() {
  new_key "$out/$1.key"
  openssl req -new -x509 -utf8 -key "$out/$1.key" -subj "$2" -days 36500 -set_serial 1 \
    -config "$work/ext.cnf" -extensions ca -out "$out/$1.pem"
}

# leaf NAME CA SUBJECT SERIAL DAYS [BITS]
leaf() {
  new_key "$out/$1.key" "${6:-2048}"
  openssl req -new -utf8 -key "$out/$1.key" -subj "$3" -config "$work/ext.cnf" \
    -out "$work/$1.csr"
  openssl x509 -req -in "$work/$1.csr" -CA "$out/$2.pem" -CAkey "$out/$2.key" \
    -set_serial "$4" -days "$5" -extfile "$work/ext.cnf" -extensions signer \
    -out "$out/$1.pem" 2>/dev/null
  openssl x509 -in "$out/$1.pem" -outform DER -out "$out/$1.der"
}

make_ca ca "/C=IT/O=VaKi Test/CN=VaKi Firma Test CA"
make_ca otherca "/C=IT/O=Altra Prova/CN=Altra CA di prova"
leaf mario ca "/C=IT/O=Ente Test/SN=ROSSI/GN=MARIO/serialNumber=IT:RSSMRA80A01H501U/CN=ROSSI MARIO" \
  0x1001 3650
leaf giulia ca "/C=IT/O=Ente Test/SN=BIANCHI/GN=GIULIA/serialNumber=TINIT-BNCGLI85B41F205X/CN=BIANCHI GIULIA" \
  0x1002 3650 4096
leaf altro otherca "/C=IT/O=Ente Test/SN=VERDI/GN=LUCA/serialNumber=IT:VRDLCU70C03L219K/CN=VERDI LUCA" \
  0x2001 3650
# Expired as soon as it is made: valid until the second it was issued.
leaf expired ca "/C=IT/O=Ente Test/SN=NERI/GN=ANNA/serialNumber=IT:NRENNA75D45H501Y/CN=NERI ANNA" \
  0x1003 0
{
  echo "# caCertsList of the vakifirma tests: VaKi Firma Test CA only"
  cat "$out/ca.pem"
} > "$out/trusted/caCertsList"

printf 'Contenuto di prova di VaKi Util\n' > "$out/content.txt"
printf 'Contenuto di prova di VaKi Utik\n' > "$out/changed.txt"

sign() { # sign SIGNER OUTPUT [openssl cms options...]
  who=$1 file=$2
  shift 2
  openssl cms -sign -binary -cades -in "$out/content.txt" -signer "$out/$who.pem" \
    -inkey "$out/$who.key" -outform DER -out "$out/$file" "$@"
}

sign mario attached.p7m -nodetach
sign mario detached.p7s
sign altro otherca.p7m -nodetach
# Without the signer's certificate, which then cannot be checked.
sign mario nocerts.p7m -nodetach -nocerts
# The same signature without the signing-certificate attribute.
openssl cms -sign -binary -nodetach -in "$out/content.txt" -signer "$out/mario.pem" \
  -inkey "$out/mario.key" -outform DER -out "$out/nocades.p7m"
# A second signer added by the peer.
openssl cms -resign -binary -cades -inform DER -in "$out/attached.p7m" -signer "$out/giulia.pem" \
  -inkey "$out/giulia.key" -outform DER -out "$out/two.p7m"
# The attached file in base 64, bare and framed as PEM.
openssl base64 -in "$out/attached.p7m" -out "$out/attached.b64"
sed 's/$/\r/' "$out/attached.b64" > "$out/attached-crlf.b64"
openssl cms -cmsout -inform DER -in "$out/attached.p7m" -outform PEM -out "$out/attached.pem"
# One byte of the embedded content changed ("Util" -> "Utik").
sed 's/VaKi Util/VaKi Utik/' "$out/attached.p7m" > "$out/tampered.p7m"
cmp -s "$out/attached.p7m" "$out/tampered.p7m" && { echo "tampering failed" >&2; exit 1; }
# Padding after the signed object, as some producers leave it: one zero
# byte, zeros after a detached signature, a line end; and other bytes, which
# are no padding.
{ cat "$out/attached.p7m"; printf '\000'; } > "$out/attached-nul.p7m"
{ cat "$out/detached.p7s"; head -c 64 /dev/zero; } > "$out/detached-zeros.p7s"
{ cat "$out/attached.p7m"; printf '\r\n'; } > "$out/attached-crlf.p7m"
{ cat "$out/attached.p7m"; printf '\000x'; } > "$out/attached-junk.p7m"
# SHA-1 signed now, long after it stopped being acceptable.
sign mario sha1.p7m -nodetach -md sha1
rm -rf "$work"
