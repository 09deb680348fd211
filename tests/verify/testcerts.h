// Certificates for the trust tests, made in memory with OpenSSL: small
// authorities (P-256 keys) and certificates they sign.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include <QByteArray>

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

struct TestAuthority
{
    PkeyPtr key;
    CertPtr cert;
};

// A self-signed authority with the common name `name` (organisation and
// country fixed), on a new key.
TestAuthority makeAuthority(const char* name);
// A certificate for `subjectName` on a new key, issued and signed by `issuer`.
CertPtr issueCertificate(const TestAuthority& issuer, const char* subjectName);

// The certificate `der` with its to-be-signed part changed by `change` and
// signed again by `issuer`: a certificate the authority really signed,
// whatever the change made of its content. Empty when `der` is no
// certificate or signing fails.
QByteArray resignedWith(const TestAuthority& issuer, const QByteArray& der,
                        void (*change)(QByteArray& toBeSigned));

QByteArray toDer(X509* cert);
QByteArray toPem(X509* cert);
