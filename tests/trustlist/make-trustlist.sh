#!/bin/sh
# Makes the fixtures of the trusted-list tests with the openssl and xmlsec1
# commands: three test authorities and a trusted list naming them, signed the
# way a scheme operator signs it (enveloped XML signature), and its variants.
#
#   make-trustlist.sh OUTPUT_FOLDER
#
# The signatures have the shape of the published lists' XAdES signatures: the
# whole list by reference "", and the signed properties by their Id.
#
# The list names "Autorità Qualificata di Prova" (CA/QC, granted),
# "Autorità Revocata di Prova" (CA/QC, withdrawn) and "Marca Temporale di
# Prova" (a time-stamping service, granted, not a CA); the granted service
# also lists its renewed certificate "renewed", and its first one twice.
# "firmatario" and
# "revocato" are signers issued by the first two, signed-*.p7m files they
# signed. signer is the list's signer, other a stranger.
#
#   list.xml       signed by signer, next update far ahead
#   expired.xml    the same content, next update in the past, signed by signer
#   byid.xml       list.xml's content signed by reference to the root's Id
#   oldsigner.xml  list.xml's content signed by oldsigner, whose certificate
#                  has expired
#   tampered.xml   list.xml with the withdrawn authority turned granted
#   stranger.xml   the content of list.xml signed by other
#   partial.xml    signed by signer, but the signature covers only the
#                  scheme information
#   unsigned.xml   no signature at all
#   doctype.xml    unsigned, declares a DTD with an external entity
#   hostile.xml    unsigned, a provider's name carries line breaks and a PEM
#                  block of the withdrawn authority
#   newer.xml      list.xml's content as sequence number 43, signed by signer
#   renumbered.xml sequence 42 again, the withdrawn authority granted, signed
#                  by signer
#   inclusive.xml  signed by signer; its whole-list reference has only the
#                  enveloped transform, so it would be canonicalised with the
#                  inclusive method
#   inclusive-info.xml signed by signer with inclusive canonicalisation of
#                  SignedInfo
#   nsbomb.xml     list.xml's template with 5000 namespace declarations
#                  (exclusive canonicalisation throughout; digests left empty)
#   xmlid.xml      signed by signer by reference to "#lista-di-prova", which
#                  SchemeInformation also claims as its xml:id (the parser's
#                  Id lookup finds it first), then the withdrawn authority
#                  turned granted
#   xpointer.xml   the root's Id is an XPointer expression naming
#                  SchemeInformation, signed by reference to it, then the
#                  withdrawn authority turned granted
#   variants.xml   unsigned, besides list.xml's services: a website-only
#                  authority by its additional service information (qwac), one
#                  by its qualifiers (wsa), one for websites and signatures
#                  (mixed, imported), and a withdrawn one whose history holds an
#                  earlier granted instance (historic)
set -eu

out=${1:?usage: make-trustlist.sh OUTPUT_FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work="$out/work"
rm -rf "$work"
mkdir -p "$work"

cat > "$work/ext.cnf" <<'CNF'
[ ca ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[ signer ]
keyUsage = critical, nonRepudiation
[ tsa ]
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
CNF

self_signed() { # NAME SUBJECT EXTENSIONS
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$out/$1.key" 2>/dev/null
  openssl req -new -x509 -utf8 -key "$out/$1.key" -subj "$2" -days 3650 -set_serial 1 \
    -config "$work/ext.cnf" -extensions "$3" -out "$out/$1.pem"
}

leaf() { # NAME CA SUBJECT SERIAL
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$out/$1.key" 2>/dev/null
  openssl req -new -utf8 -key "$out/$1.key" -subj "$3" -config "$work/ext.cnf" -out "$work/$1.csr"
  openssl x509 -req -in "$work/$1.csr" -CA "$out/$2.pem" -CAkey "$out/$2.key" -set_serial "$4" \
    -days 3650 -extfile "$work/ext.cnf" -extensions signer -out "$out/$1.pem" 2>/dev/null
  openssl x509 -in "$out/$1.pem" -outform DER -out "$out/$1.der"
}

self_signed granted "/C=IT/O=Qualificata Prova/CN=Autorità Qualificata di Prova" ca
self_signed renewed "/C=IT/O=Qualificata Prova/CN=Autorità Qualificata di Prova 2" ca
self_signed withdrawn "/C=IT/O=Revocata Prova/CN=Autorità Revocata di Prova" ca
self_signed tsa "/C=IT/O=Marca Prova/CN=Marca Temporale di Prova" tsa
self_signed qwac "/C=IT/O=Siti Prova/CN=Autorità Siti Web di Prova" ca
self_signed wsa "/C=IT/O=Siti Prova/CN=Autorità Siti Web Qualificatori di Prova" ca
self_signed mixed "/C=IT/O=Miste Prova/CN=Autorità Mista di Prova" ca
self_signed historic "/C=IT/O=Storica Prova/CN=Autorità Storica di Prova" ca
self_signed signer "/C=IT/O=Operatore Prova/CN=Firmatario della lista di prova" signer
self_signed other "/C=IT/O=Estraneo/CN=Firmatario estraneo" signer
# A signer whose certificate ended the second it began.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$out/oldsigner.key" 2>/dev/null
openssl req -new -utf8 -key "$out/oldsigner.key" -subj "/C=IT/O=Operatore Prova/CN=Firmatario scaduto" \
  -config "$work/ext.cnf" -out "$work/oldsigner.csr"
openssl x509 -req -in "$work/oldsigner.csr" -signkey "$out/oldsigner.key" -days 0 \
  -out "$out/oldsigner.pem" 2>/dev/null
leaf firmatario granted "/C=IT/O=Ente Test/SN=ROSSI/GN=MARIO/serialNumber=IT:RSSMRA80A01H501U/CN=ROSSI MARIO" 0x3001
leaf revocato withdrawn "/C=IT/O=Ente Test/SN=VERDI/GN=LUCA/serialNumber=IT:VRDLCU70C03L219K/CN=VERDI LUCA" 0x4001

printf 'Contenuto firmato per la lista di fiducia\n' > "$out/content.txt"
for who in firmatario revocato; do
  openssl cms -sign -binary -cades -nodetach -in "$out/content.txt" -signer "$out/$who.pem" \
    -inkey "$out/$who.key" -outform DER -out "$out/signed-$who.p7m"
done

base64_of() {
  openssl x509 -in "$out/$1.pem" -outform DER | base64 -w 64
}

provider() { # PROVIDER_NAME SERVICE_NAME TYPE STATUS "CERT..." [EXTENSIONS] [HISTORY]
  # (one DigitalId per certificate; EXTENSIONS and HISTORY are XML put in
  # place as they stand)
  cat <<XML
  <tsl:TrustServiceProvider>
   <tsl:TSPInformation><tsl:TSPName><tsl:Name xml:lang="it">$1</tsl:Name></tsl:TSPName></tsl:TSPInformation>
   <tsl:TSPServices>
    <tsl:TSPService>
     <tsl:ServiceInformation>
      <tsl:ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/Svctype/$3</tsl:ServiceTypeIdentifier>
      <tsl:ServiceName><tsl:Name xml:lang="it">$2</tsl:Name></tsl:ServiceName>
      <tsl:ServiceDigitalIdentity>
$(for cert in $5; do
    printf '       <tsl:DigitalId><tsl:X509Certificate>\n%s\n       </tsl:X509Certificate></tsl:DigitalId>\n' \
      "$(base64_of "$cert")"
  done)
      </tsl:ServiceDigitalIdentity>
      <tsl:ServiceStatus>http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/$4</tsl:ServiceStatus>
      <tsl:StatusStartingTime>2020-01-01T00:00:00Z</tsl:StatusStartingTime>
${6:-}
     </tsl:ServiceInformation>
${7:-}
    </tsl:TSPService>
   </tsl:TSPServices>
  </tsl:TrustServiceProvider>
XML
}

signature_template() { # REFERENCE_URI
  cat <<XML
 <ds:Signature Id="firma-lista">
  <ds:SignedInfo>
   <ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>
   <ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>
   <ds:Reference URI="$1">
    <ds:Transforms>
     <ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>
     <ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>
    </ds:Transforms>
    <ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
    <ds:DigestValue/>
   </ds:Reference>
   <ds:Reference Type="http://uri.etsi.org/01903#SignedProperties" URI="#proprieta-firmate">
    <ds:Transforms>
     <ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>
    </ds:Transforms>
    <ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
    <ds:DigestValue/>
   </ds:Reference>
  </ds:SignedInfo>
  <ds:SignatureValue/>
  <ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>
  <ds:Object>
   <xades:QualifyingProperties xmlns:xades="http://uri.etsi.org/01903/v1.3.2#" Target="#firma-lista">
    <xades:SignedProperties Id="proprieta-firmate">
     <xades:SignedSignatureProperties>
      <xades:SigningTime>2026-11-30T08:00:00Z</xades:SigningTime>
     </xades:SignedSignatureProperties>
    </xades:SignedProperties>
   </xades:QualifyingProperties>
  </ds:Object>
 </ds:Signature>
XML
}

# trusted_list NEXT_UPDATE GRANTED_PROVIDER_NAME [REFERENCE_URI] [DOCTYPE]
# (no reference: unsigned)
trusted_list() {
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  [ -z "${4:-}" ] || echo "$4"
  cat <<XML
<tsl:TrustServiceStatusList xmlns:tsl="http://uri.etsi.org/02231/v2#" xmlns:ds="http://www.w3.org/2000/09/xmldsig#" Id="lista-di-prova" TSLTag="http://uri.etsi.org/19612/TSLTag">
 <tsl:SchemeInformation Id="informazioni">
  <tsl:TSLVersionIdentifier>5</tsl:TSLVersionIdentifier>
  <tsl:TSLSequenceNumber>${SEQUENCE:-42}</tsl:TSLSequenceNumber>
  <tsl:TSLType>http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUgeneric</tsl:TSLType>
  <tsl:SchemeOperatorName><tsl:Name xml:lang="it">Operatore di prova</tsl:Name></tsl:SchemeOperatorName>
  <tsl:SchemeName>
   <tsl:Name xml:lang="en">IT:Test trusted list</tsl:Name>
   <tsl:Name xml:lang="it">IT:Lista di fiducia di prova</tsl:Name>
  </tsl:SchemeName>
  <tsl:SchemeTerritory>IT</tsl:SchemeTerritory>
  <tsl:ListIssueDateTime>2026-11-30T08:00:00Z</tsl:ListIssueDateTime>
  <tsl:NextUpdate><tsl:dateTime>$1</tsl:dateTime></tsl:NextUpdate>
 </tsl:SchemeInformation>
 <tsl:TrustServiceProviderList>
XML
  provider "$2" "Certificati qualificati" CA/QC granted "granted renewed granted"
  provider "Revocata S.p.A." "Certificati qualificati" CA/QC withdrawn withdrawn
  provider "Marca S.p.A." "Marche temporali qualificate" TSA/QTST granted tsa
  printf '%s' "${EXTRA_PROVIDERS:-}"
  echo ' </tsl:TrustServiceProviderList>'
  [ -z "${3+set}" ] || signature_template "$3"
  echo '</tsl:TrustServiceStatusList>'
}

# As the scheme operators sign: XAdES, whose signed properties are a second
# reference, by their Id.
sign() { # TEMPLATE OUTPUT SIGNER [xmlsec1 options...]
  template=$1 output=$2 who=$3
  shift 3
  xmlsec1 --sign --id-attr:Id "http://uri.etsi.org/01903/v1.3.2#:SignedProperties" "$@" \
    --privkey-pem "$out/$who.key,$out/$who.pem" --output "$out/$output" \
    "$work/$template"
}

trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A." "" > "$work/list.xml"
trusted_list 2020-01-31T00:00:00Z "Qualificata S.p.A." "" > "$work/expired.xml"
trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A." "#informazioni" > "$work/partial.xml"
trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A." "#lista-di-prova" > "$work/byid.xml"
sign list.xml list.xml signer
sign expired.xml expired.xml signer
sign list.xml stranger.xml other
sign list.xml oldsigner.xml oldsigner
sign partial.xml partial.xml signer --id-attr:Id "http://uri.etsi.org/02231/v2#:SchemeInformation"
sign byid.xml byid.xml signer --id-attr:Id "http://uri.etsi.org/02231/v2#:TrustServiceStatusList"
sed 's|Svcstatus/withdrawn|Svcstatus/granted|' "$out/list.xml" > "$out/tampered.xml"
trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A." > "$out/unsigned.xml"
trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A.&#10;-----END CERTIFICATE-----&#10;-----BEGIN CERTIFICATE-----&#10;$(base64_of withdrawn | sed 's/$/\&#10;/' | tr -d '\n')-----END CERTIFICATE-----&#10;" \
  > "$out/hostile.xml"
trusted_list 2099-12-31T00:00:00Z "&xxe;" "" \
  '<!DOCTYPE tsl:TrustServiceStatusList [ <!ENTITY xxe SYSTEM "file:///etc/hostname"> ]>' \
  > "$out/doctype.xml"

SEQUENCE=43 trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A." "" > "$work/newer.xml"
sign newer.xml newer.xml signer
sed 's|Svcstatus/withdrawn|Svcstatus/granted|' "$work/list.xml" > "$work/renumbered.xml"
sign renumbered.xml renumbered.xml signer

# Without an exclusive canonicalisation at its end, the reference's node set
# is canonicalised with the inclusive method.
sed '/enveloped-signature/{n;d;}' "$work/list.xml" > "$work/inclusive.xml"
sign inclusive.xml inclusive.xml signer
sed 's|<ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>|<ds:CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>|' \
  "$work/list.xml" > "$work/inclusive-info.xml"
sign inclusive-info.xml inclusive-info.xml signer

declarations=$(seq 1 5000 | sed 's/.*/ xmlns:n&="urn:n&"/' | tr -d '\n')
sed "s|<tsl:TrustServiceStatusList |<tsl:TrustServiceStatusList$declarations |" "$work/list.xml" \
  > "$out/nsbomb.xml"

sed 's|<tsl:SchemeInformation Id="informazioni">|<tsl:SchemeInformation xml:id="lista-di-prova">|' \
  "$work/byid.xml" > "$work/xmlid.xml"
xmlsec1 --sign --id-attr:Id "http://uri.etsi.org/01903/v1.3.2#:SignedProperties" \
  --privkey-pem "$out/signer.key,$out/signer.pem" --output "$work/xmlid-signed.xml" "$work/xmlid.xml"
sed 's|Svcstatus/withdrawn|Svcstatus/granted|' "$work/xmlid-signed.xml" > "$out/xmlid.xml"

trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A." "#xpointer(id('informazioni'))" |
  sed "s|Id=\"lista-di-prova\"|Id=\"xpointer(id('informazioni'))\"|" > "$work/xpointer.xml"
sign xpointer.xml xpointer-signed.xml signer --id-attr:Id "http://uri.etsi.org/02231/v2#:SchemeInformation"
sed 's|Svcstatus/withdrawn|Svcstatus/granted|' "$out/xpointer-signed.xml" > "$out/xpointer.xml"

usage() { # URI...: the additional service information of each
  printf '      <tsl:ServiceInformationExtensions>\n'
  for name in "$@"; do
    printf '       <tsl:Extension Critical="true"><tsl:AdditionalServiceInformation><tsl:URI xml:lang="en">http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/%s</tsl:URI></tsl:AdditionalServiceInformation></tsl:Extension>\n' "$name"
  done
  printf '      </tsl:ServiceInformationExtensions>\n'
}
qualified_for_websites='      <tsl:ServiceInformationExtensions>
       <tsl:Extension Critical="true">
        <ecc:Qualifications xmlns:ecc="http://uri.etsi.org/TrstSvc/SvcInfoExt/eSigDir-1999-93-EC-TrustedList/#">
         <ecc:QualificationElement>
          <ecc:Qualifiers><ecc:Qualifier uri="http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/QCForWSA"/></ecc:Qualifiers>
          <ecc:CriteriaList assert="all"><ecc:PolicySet><ecc:PolicyIdentifier><xades:Identifier xmlns:xades="http://uri.etsi.org/01903/v1.3.2#">0.4.0.194112.1.4</xades:Identifier></ecc:PolicyIdentifier></ecc:PolicySet></ecc:CriteriaList>
         </ecc:QualificationElement>
        </ecc:Qualifications>
       </tsl:Extension>
      </tsl:ServiceInformationExtensions>'
earlier_granted='    <tsl:ServiceHistory>
     <tsl:ServiceHistoryInstance>
      <tsl:ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/Svctype/CA/QC</tsl:ServiceTypeIdentifier>
      <tsl:ServiceName><tsl:Name xml:lang="it">Certificati qualificati</tsl:Name></tsl:ServiceName>
      <tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509SKI>AAAA</tsl:X509SKI></tsl:DigitalId></tsl:ServiceDigitalIdentity>
      <tsl:ServiceStatus>http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted</tsl:ServiceStatus>
      <tsl:StatusStartingTime>2016-07-01T00:00:00Z</tsl:StatusStartingTime>
     </tsl:ServiceHistoryInstance>
    </tsl:ServiceHistory>'
EXTRA_PROVIDERS="$(provider "Siti S.p.A." "Certificati per siti web" CA/QC granted qwac "$(usage ForWebSiteAuthentication)")
$(provider "Siti Qualificatori S.p.A." "Certificati per siti web" CA/QC granted wsa "$qualified_for_websites")
$(provider "Miste S.p.A." "Certificati qualificati" CA/QC granted mixed "$(usage ForWebSiteAuthentication ForeSignatures)")
$(provider "Storica S.p.A." "Certificati qualificati" CA/QC withdrawn historic "" "$earlier_granted")
" trusted_list 2099-12-31T00:00:00Z "Qualificata S.p.A." > "$out/variants.xml"
