// What the trust question reads of a certificate: its issuer, its signature
// algorithms and its signature. The certificate's whole structure is decoded
// and checked exactly as OpenSSL's X509 decoder checks it, but its public key
// stays a string of bits: the answer needs the authority's key, never the
// certificate's, and handing a key to OpenSSL's key decoders costs more than
// the rest of the certificate (and, in a library context of its own, a
// one-off setup of all its algorithm names).
#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/x509.h>

namespace trevel {

// subjectPublicKeyInfo, undecoded.
struct KeyInfo
{
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* key;
};

// TBSCertificate, field for field.
struct ToBeSigned
{
    ASN1_INTEGER* version;
    ASN1_INTEGER* serialNumber;
    X509_ALGOR* signature;
    X509_NAME* issuer;
    X509_VAL* validity;
    X509_NAME* subject;
    KeyInfo* key;
    ASN1_BIT_STRING* issuerUID;
    ASN1_BIT_STRING* subjectUID;
    STACK_OF(X509_EXTENSION) * extensions;
};

struct IssuedCert
{
    ToBeSigned* toBeSigned;
    X509_ALGOR* signatureAlgorithm;
    ASN1_BIT_STRING* signature;
};

struct IssuedCertFree
{
    void operator()(IssuedCert* cert) const noexcept;
};
using IssuedCertPtr = std::unique_ptr<IssuedCert, IssuedCertFree>;

// Null when the bytes do not start with a certificate; bytes after it are
// ignored, as d2i_X509() ignores them.
IssuedCertPtr decodeIssuedCert(const unsigned char* der, long length);

} // namespace trevel
