/*
 * Decodes a certificate's DER into plain structs by giving OpenSSL's template decoder a
 * description of them, and frees them through that same description. The templates at the end tie
 * the struct members to ASN.1 types and nest from the key through the signed part to the whole
 * certificate, so one call allocates, fills and checks the tree. A member changed in the header
 * must be changed in its template too.
 */
#include "issuedcert.h"

#include <openssl/asn1t.h>

// Defined by the templates at the end of this file.
static const ASN1_ITEM* TREVEL_ISSUED_CERT_it();

namespace trevel {

void IssuedCertFree::operator()(IssuedCert* cert) const noexcept
{
    // Frees the nested structures along with the outer one; OpenSSL allocated them, so delete
    // would not do.
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(cert), ASN1_ITEM_rptr(TREVEL_ISSUED_CERT));
}

IssuedCertPtr decodeIssuedCert(const unsigned char* der, long length)
{
    // The decoder advances the pointer it is given, so it works on a copy. A failed decode gives a
    // null owner.
    const unsigned char* cursor = der;
    return IssuedCertPtr(reinterpret_cast<IssuedCert*>(
        ASN1_item_d2i(nullptr, &cursor, length, ASN1_ITEM_rptr(TREVEL_ISSUED_CERT))));
}

} // namespace trevel

// The templates follow RFC 5280's ASN.1 and OpenSSL's own for X509, with the
// key's bit string left as it is.
// clang-format off
ASN1_SEQUENCE(TREVEL_KEY_INFO) = {
    ASN1_SIMPLE(trevel::KeyInfo, algorithm, X509_ALGOR),
    ASN1_SIMPLE(trevel::KeyInfo, key, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END_name(trevel::KeyInfo, TREVEL_KEY_INFO)

ASN1_SEQUENCE(TREVEL_TO_BE_SIGNED) = {
    ASN1_EXP_OPT(trevel::ToBeSigned, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(trevel::ToBeSigned, serialNumber, ASN1_INTEGER),
    ASN1_SIMPLE(trevel::ToBeSigned, signature, X509_ALGOR),
    ASN1_SIMPLE(trevel::ToBeSigned, issuer, X509_NAME),
    ASN1_SIMPLE(trevel::ToBeSigned, validity, X509_VAL),
    ASN1_SIMPLE(trevel::ToBeSigned, subject, X509_NAME),
    ASN1_SIMPLE(trevel::ToBeSigned, key, TREVEL_KEY_INFO),
    ASN1_IMP_OPT(trevel::ToBeSigned, issuerUID, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(trevel::ToBeSigned, subjectUID, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(trevel::ToBeSigned, extensions, X509_EXTENSION, 3),
} static_ASN1_SEQUENCE_END_name(trevel::ToBeSigned, TREVEL_TO_BE_SIGNED)

ASN1_SEQUENCE(TREVEL_ISSUED_CERT) = {
    ASN1_SIMPLE(trevel::IssuedCert, toBeSigned, TREVEL_TO_BE_SIGNED),
    ASN1_SIMPLE(trevel::IssuedCert, signatureAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(trevel::IssuedCert, signature, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END_name(trevel::IssuedCert, TREVEL_ISSUED_CERT)
