// Counter-signatures: SignerInfos kept in an unsigned attribute of the signer
// they sign, whose message digest is that of the signer's signature value.
#pragma once

#include <string>
#include <vector>

#include <openssl/cms.h>

#include "signing/verification.h"
#include "verification/signerfacts.h"

namespace kv::sign {

// Verifies every counter-signature of `signer` (and theirs, a few levels
// deep). `certs`: the file's certificates; `label`: the signer's own label.
std::vector<SignerReport> verifyCounterSignatures(CMS_SignerInfo* signer, STACK_OF(X509) * certs,
                                                  const std::string& label, const TrustList& trust,
                                                  int depth = 0);

} // namespace kv::sign
