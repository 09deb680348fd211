// The revocation side of a signer's report: its certificate's status, asked
// of the verification library with the certificate's issuer, and what that
// status means for a signature made at the signer's signing time.
#pragma once

#include <openssl/x509.h>

#include "signing/verification.h"

namespace kv::sign {

// Fills report.revocation for `cert`, whose report.trusted is already known.
// Its issuer is the trusted authority of the list that signed it.
void checkRevocationOf(X509* cert, SignerReport& report);

} // namespace kv::sign
