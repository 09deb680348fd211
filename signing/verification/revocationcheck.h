// The revocation side of a signer's report: its certificate's status, asked
// of the verification library with the certificate's issuer, and what that
// status means for a signature made at the signer's signing time.
#pragma once

#include <openssl/x509.h>

#include "signing/verification.h"

namespace kv::sign {

// Fills report.revocation for `cert`. Its issuer is the file's certificate
// that signed it, else the one of the trusted authorities that did.
void checkRevocationOf(X509* cert, STACK_OF(X509) * certs, SignerReport& report);

// Revoked at or before the signing time, or revoked with no signing time
// to show that the signature came first.
bool signedAfterRevocation(const SignerReport& report);

} // namespace kv::sign
