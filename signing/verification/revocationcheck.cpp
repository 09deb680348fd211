#include "verification/revocationcheck.h"

#include <openssl/x509v3.h>

namespace kv::sign {
namespace {

X509* issuerInFile(X509* cert, STACK_OF(X509) * certs)
{
    for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
        X509* candidate = sk_X509_value(certs, i);
        EVP_PKEY* key = X509_get0_pubkey(candidate);
        // The names alone could be copied by anyone: the key must have
        // signed the certificate.
        if (X509_check_issued(candidate, cert) == X509_V_OK && key != nullptr &&
            X509_verify(cert, key) == 1)
            return candidate;
    }
    return nullptr;
}

} // namespace

void checkRevocationOf(X509* cert, STACK_OF(X509) * certs, SignerReport& report)
{
    report.revocation = trevel::checkRevocation(cert, issuerInFile(cert, certs));
}

bool signedAfterRevocation(const SignerReport& report)
{
    if (report.revocation.status != trevel::RevocationStatus::Revoked)
        return false;
    return !report.signedAt || *report.signedAt >= report.revocation.revokedTime;
}

} // namespace kv::sign
