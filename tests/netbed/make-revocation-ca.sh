#!/bin/sh
# A test authority that revokes one of its two signers, and a file signed by
# each, made with the openssl command at test time (the distribution points
# name the ports of the servers the test has just started):
#   make-revocation-ca.sh OUT "URI:http://…,URI:ldap://…"
# OUT gets ca.pem, ca.crl (DER, next update in 7 days), revoked.pem,
# later.pem and good.pem with their keys, and a file signed by each
# (revoked.p7m, later.p7m, good.p7m: CAdES, embedded document.txt).
# "revoked" was revoked a day ago (key compromise), before the files were
# signed; "later" is revoked an hour after the signing (superseded); the
# certificates are valid from ten days ago.
set -eu
out=$1
points=$2
mkdir -p "$out/ca"
cd "$out"
: > ca/index.txt
echo 1000 > ca/serial
echo 01 > ca/crlnumber

cat > ca.cnf <<EOF
[ca]
default_ca = test_ca
[test_ca]
database = $out/ca/index.txt
serial = $out/ca/serial
crlnumber = $out/ca/crlnumber
new_certs_dir = $out/ca
certificate = $out/ca.pem
private_key = $out/ca.key
default_md = sha256
default_days = 365
default_crl_days = 7
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = $points
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=VaKi Revoca CA" -config ca.cnf -extensions authority 2>/dev/null

start=$(date -u -d '10 days ago' +%y%m%d%H%M%SZ)
for who in revoked later good; do
  case $who in
    revoked) name="ANNA REVOCATA" ;;
    later) name="BRUNO SOSTITUITO" ;;
    *) name="CARLA VALIDA" ;;
  esac
  openssl req -new -newkey rsa:2048 -nodes -keyout "$who.key" -out "$who.csr" \
    -subj "/CN=$name" 2>/dev/null
  openssl ca -batch -config ca.cnf -extensions signer -startdate "$start" \
    -in "$who.csr" -out "$who.pem" -notext 2>/dev/null
done

openssl ca -config ca.cnf -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null
openssl ca -config ca.cnf -revoke later.pem -crl_reason superseded 2>/dev/null
# The revocation times written into the database: a day before now for
# "revoked", so before the signing time below, an hour after it for "later".
revokedSerial=$(openssl x509 -in revoked.pem -noout -serial | cut -d= -f2)
before=$(date -u -d '1 day ago' +%y%m%d%H%M%SZ)
after=$(date -u -d '1 hour' +%y%m%d%H%M%SZ)
awk -v first="$revokedSerial" -v before="$before" -v after="$after" 'BEGIN { FS = OFS = "\t" }
  $1 == "R" { split($3, parts, ","); $3 = ($4 == first ? before : after) "," parts[2] }
  { print }' ca/index.txt > ca/index.new
mv ca/index.new ca/index.txt
openssl ca -config ca.cnf -gencrl -out ca.crl.pem 2>/dev/null
openssl crl -in ca.crl.pem -outform DER -out ca.crl

printf 'Documento di prova della revoca.\n' > document.txt
for who in revoked later good; do
  openssl cms -sign -binary -nodetach -cades -md sha256 -in document.txt -signer "$who.pem" \
    -inkey "$who.key" -outform DER -out "$who.p7m"
done
