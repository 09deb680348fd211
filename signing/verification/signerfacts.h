// What verify tells about one signer besides its signature: the person and
// the issuer from the certificate, and the signing time. The trust list of
// verification.h is kept here too, beside the issuer it judges.
#pragma once

#include <ctime>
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

// describeCertificate, and the certificate itself with whether it was valid
// when the signer says it signed.
void describeSigner(CMS_SignerInfo* signer, X509* cert, const TrustList& trust,
                    SignerReport& report);

// The signing-time attribute, as the signer declared it (UTC).
std::optional<std::tm> signingMoment(CMS_SignerInfo* signer);
// The same as "dd/mm/yyyy hh:mm:ss UTC".
std::optional<std::string> signingTime(CMS_SignerInfo* signer);

// The certificate's DER bytes as a string, empty when it cannot be encoded.
std::string derText(X509* cert);

} // namespace kv::sign
