// What verify tells about one signer besides its signature: the person and
// the issuer from the certificate, the signing time, and whether the
// signing-certificate attribute names that certificate.
#pragma once

#include <optional>
#include <string>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include "verification.h"

namespace vakifirma {

// The installation's trusted authorities, as the verification library sees
// them once initialised with the folder holding caCertsList.
class TrustList
{
public:
    explicit TrustList(const std::string& folder);
    bool ready() const { return initialised; }
    bool trusts(X509* cert) const;

private:
    bool initialised = false;
};

// "first last", else the subject's common name (UTF-8).
std::string personName(X509* cert);

// Name, tax code, issuer and trust of the signer's certificate.
void describeCertificate(X509* cert, const TrustList& trust, SignerReport& report);

std::optional<std::string> signingTime(CMS_SignerInfo* signer);

// Checks the signing-certificate-v2 attribute (or, on older files, the
// version 1 attribute) against the signer's certificate.
void checkCertificateReference(CMS_SignerInfo* signer, X509* cert, SignerReport& report);

} // namespace vakifirma
