#!/bin/sh
# Makes the test certificates of the certificate tests, the fuzz corpus and
# the benchmark with the openssl command: two test authorities and one leaf
# certificate per case, each as <name>.der and <name>.pem in the output
# folder.
#
#   make-certs.sh OUTPUT_FOLDER
#
# "VaKi Test CA" issues every leaf but "tinit", which "Altra CA di prova"
# issues, and "orphan", whose issuer "nocnca" has no common name;
# caCertsList, the verification library's list of trusted authorities, holds
# only the first.
set -eu

out=${1:?usage: make-certs.sh OUTPUT_FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work="$out/work"
rm -rf "$work"
mkdir -p "$work"

cat > "$work/req.cnf" <<CNF
[ req ]
distinguished_name = dn
string_mask = \$ENV::VAKI_STRING_MASK
[ dn ]
CNF

# One configuration per authority; openssl ca wants its own database.
ca_config() {
  name=$1
  mkdir -p "$work/$name/new"
  : > "$work/$name/index.txt"
  cat > "$work/$name/ca.cnf" <<CNF
[ ca ]
default_ca = testca
[ testca ]
dir = $work/$name
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
certificate = $out/$name.pem
private_key = $work/$name.key
default_md = sha256
policy = anything
unique_subject = no
email_in_dn = no
[ anything ]
commonName = optional
[ nonrep ]
keyUsage = critical, nonRepudiation
[ signature ]
keyUsage = critical, digitalSignature, nonRepudiation
[ authentication ]
keyUsage = critical, digitalSignature
[ encryption ]
keyUsage = critical, keyEncipherment
[ encdata ]
keyUsage = critical, keyEncipherment, dataEncipherment
[ nousage ]
basicConstraints = CA:FALSE
[ padded ]
keyUsage = critical, digitalSignature
nsComment = \$ENV::VAKI_PADDING
CNF
}

new_key() {
  openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null ||
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null
}

make_ca() {
  name=$1
  subject=$2
  new_key "$work/$name.key"
  VAKI_STRING_MASK=utf8only openssl req -config "$work/req.cnf" -new -x509 -utf8 \
    -key "$work/$name.key" -subj "$subject" -days 36500 -set_serial 1 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$out/$name.pem"
  openssl x509 -in "$out/$name.pem" -outform DER -out "$out/$name.der"
  ca_config "$name"
}

# leaf NAME CA SUBJECT EXTENSIONS SERIAL_HEX START END [MASK] [-utf8]
leaf() {
  name=$1 ca=$2 subject=$3 extensions=$4 serial=$5 start=$6 end=$7
  mask=${8:-utf8only}
  utf8=${9:-}
  VAKI_STRING_MASK=$mask openssl req -config "$work/req.cnf" -new $utf8 \
    -key "${VAKI_LEAF_KEY:-$work/leaf.key}" -subj "$subject" -out "$work/$name.csr"
  echo "$serial" > "$work/$ca/serial"
  VAKI_PADDING=${VAKI_PADDING:-none} openssl ca -batch -notext -preserveDN -config "$work/$ca/ca.cnf" \
    -extensions "$extensions" -startdate "$start" -enddate "$end" \
    -in "$work/$name.csr" -out "$out/$name.pem" 2>"$work/$name.log" ||
    { cat "$work/$name.log" >&2; exit 1; }
  openssl x509 -in "$out/$name.pem" -outform DER -out "$out/$name.der"
}

make_ca ca "/C=IT/O=VaKi Test/CN=VaKi Test CA"
make_ca otherca "/C=IT/O=Altra Prova/CN=Altra CA di prova"
make_ca nocnca "/C=IT/O=Autorita Senza Nome/OU=Certificazione"
new_key "$work/leaf.key"

from=240101000000Z
to=341231235959Z

# Old generation: the person's data in the common name.
leaf old ca "/C=IT/O=Ente Test/CN=ROSSI\/MARIO\/RSSMRA80A01H501U\/123456" nonrep \
  0102030405060708090A0B0C0D0E0F1011121314 991231120000Z 250131235959Z
# New generation: surname, givenName, serialNumber "IT:".
leaf new ca "/C=IT/O=Ente Test/SN=ROSSI/GN=MARIO/serialNumber=IT:RSSMRA80A01H501U/CN=ROSSI MARIO" \
  signature 0A0B0C "$from" "$to"
# Current form "TINIT-", valid past 2050 (GeneralizedTime), unlisted issuer.
leaf tinit otherca \
  "/C=IT/O=Ente Test/SN=VERDI/GN=GIUSEPPE/serialNumber=TINIT-RSSMRA80A01H501U/CN=VERDI GIUSEPPE" \
  nonrep 77 "$from" 20510630120000Z
leaf pseudo ca "/C=IT/O=Ente Test/serialNumber=pseudonimo/pseudonym=ZRR001/CN=Zorro" nonrep 0101 \
  "$from" "$to"
leaf enc ca "/C=IT/O=Ente Test/CN=ROSSI\/MARIO\/RSSMRA80A01H501U\/123456" encryption 0102 \
  "$from" "$to"
leaf noku ca "/C=IT/O=Ente Test/serialNumber=RSSMRA80A01H501U/CN=Mario Rossi" nousage 0103 \
  "$from" "$to"
# A CNS authentication certificate: digitalSignature only, tax code "TINIT-".
leaf auth ca \
  "/C=IT/O=Ente Test/serialNumber=TINIT-RSSMRA80A01H501U/CN=RSSMRA80A01H501U\/7420000000000000.ab12=" \
  authentication 0104 "$from" "$to"
leaf nocn ca "/C=IT/O=Ente Senza Nome/OU=Prove" authentication 0105 "$from" "$to"
# "è" as UTF-8 (C3 A8) in a UTF8String.
leaf utf8 ca "$(printf '/C=IT/O=Ente Test/CN=Per\303\250 Test')" authentication 0106 "$from" "$to" \
  utf8only -utf8
# A lone E8 byte: without -utf8 the byte is taken as it is, into a T61String.
leaf lone ca "$(printf '/C=IT/O=Ente Test/CN=ABC\350DEF')" authentication 0107 "$from" "$to" default

# An issuer without a common name.
leaf orphan nocnca "/C=IT/O=Ente Test/CN=Orfano" authentication 0110 "$from" "$to"
# Where the generation test draws its line: a nonRepudiation common name with
# two "/" is new, with three it is old, even when the fourth field is empty.
leaf twoslash ca "/C=IT/O=Ente Test/CN=ROSSI\/MARIO\/RSSMRA80A01H501U" nonrep 0111 "$from" "$to"
leaf emptyfourth ca "/C=IT/O=Ente Test/CN=A\/B\/C\/" nonrep 0112 "$from" "$to"
# Serial numbers of four magnitude bytes, the high bit clear and set (DER
# adds a zero byte before the latter), and of five.
leaf serial4low ca "/C=IT/O=Ente Test/CN=Seriale Basso" authentication 7FFFFFFF "$from" "$to"
leaf serial4high ca "/C=IT/O=Ente Test/CN=Seriale Alto" authentication 80000000 "$from" "$to"
leaf serial5 ca "/C=IT/O=Ente Test/CN=Seriale Lungo" authentication 0100000000 "$from" "$to"

# Encryption of keys and of data (key usage 0x30).
leaf encdata ca "/C=IT/O=Ente Test/CN=Cifratura Dati" encdata 0113 "$from" "$to"
# A serial number of zero.
leaf zeroserial ca "/C=IT/O=Ente Test/CN=Seriale Zero" authentication 00 "$from" "$to"
# Markup in every name a page shows: nothing of it may be taken as markup.
leaf markup ca \
  "/C=IT/O=Ente <i>Prova<\/i> &amp; <\/td><\/tr><tr><td>x/SN=<b>ROSSI<\/b>/GN=<img src=x>/serialNumber=IT:RSSMRA80A01H501U/CN=<b>X<\/b><img src=x>&amp;<\/td><\/tr><tr>" \
  signature 0114 "$from" "$to"

# The verification library's list for the tests: only "VaKi Test CA".
{
  echo "# caCertsList of the certificate tests: VaKi Test CA only"
  cat "$out/ca.pem"
} > "$out/caCertsList"

# Large certificates, padded with a comment: "big" still fits the 16384-byte
# buffer as PEM, "toobig" does not, "huge" does not fit even as DER.
pad() { head -c "$1" /dev/zero | tr '\0' x; }
VAKI_PADDING=$(pad 10600) leaf big ca "/C=IT/O=Ente Test/CN=Grande" padded 0108 "$from" "$to"
VAKI_PADDING=$(pad 11800) leaf toobig ca "/C=IT/O=Ente Test/CN=Troppo Grande" padded 0109 \
  "$from" "$to"
VAKI_PADDING=$(pad 16600) leaf huge ca "/C=IT/O=Ente Test/CN=Enorme" padded 010A "$from" "$to"

# Signing keys with their own certificates: RSA 2048 and 4096, one expired,
# one not valid before 2050 (GeneralizedTime), one valid until 2051. Their
# keys are kept as <name>.key (PEM) for the tokens of the signing tests.
signing_leaf() {
  name=$1 bits=$2 subject=$3 serial=$4 start=$5 end=$6
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:"$bits" -out "$out/$name.key" 2>/dev/null
  VAKI_LEAF_KEY="$out/$name.key" leaf "$name" ca "$subject" nonrep "$serial" "$start" "$end"
}
signing_leaf sign2048 2048 \
  "/C=IT/O=Ente Test/SN=ROSSI/GN=MARIO/serialNumber=TINIT-RSSMRA80A01H501U/CN=ROSSI MARIO" \
  0201 "$from" "$to"
signing_leaf sign4096 4096 \
  "/C=IT/O=Ente Test/SN=BIANCHI/GN=ANNA/serialNumber=TINIT-BNCNNA85M41F205X/CN=BIANCHI ANNA" \
  0202 "$from" "$to"
signing_leaf expired 2048 "/C=IT/O=Ente Test/CN=Firma Scaduta" 0203 200101000000Z \
  211231235959Z
signing_leaf future 2048 "/C=IT/O=Ente Test/CN=Firma Futura" 0204 20500101000000Z \
  20601231235959Z
signing_leaf late 2048 "/C=IT/O=Ente Test/CN=Firma Lunga" 0205 "$from" 20511231235959Z
# A key just over 4096 bits, whose 513-byte signatures the engine refuses.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4104 -out "$out/long4104.key" 2>/dev/null

rm -rf "$work"
