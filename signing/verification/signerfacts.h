// What verify tells about one signer besides its signature: the person and
// the issuer from the certificate, the signing time, and whether the
// signing-certificate attribute names that certificate. The trust list of
// verification.h is kept here too, beside the issuer it judges.
#pragma once

#include <optional>
#include <string>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include "signing/verification.h"

namespace kv::sign {

// "first last", else the subject's common name (UTF-8).
std::string personName(X509* cert);

// Name, tax code, issuer and trust of the signer's certificate.
void describeCertificate(X509* cert, const TrustList& trust, SignerReport& report);

std::optional<std::string> signingTime(CMS_SignerInfo* signer);

// Checks the signing-certificate-v2 attribute (or, on older files, the
// version 1 attribute) against the signer's certificate.
void checkCertificateReference(CMS_SignerInfo* signer, X509* cert, SignerReport& report);

} // namespace kv::sign
