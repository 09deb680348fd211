// The text verify prints: one block per signer, counter-signers indented
// under the signer they sign, and a closing verdict.
#pragma once

#include <ostream>

#include "signing/verification.h"

namespace kv::sign {

void printVerification(std::ostream& out, const std::string& path,
                       const Verification& verification);

} // namespace kv::sign
