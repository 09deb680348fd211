// The text verify prints: one block per signer, counter-signers indented
// under the signer they sign, and a closing verdict. The verdicts' words are
// the ones every view of a verification shows.
#pragma once

#include <ostream>

#include "signing/verification.h"

namespace kv::sign {

// "VALIDA", "NON VALIDA" and the words between.
const char* signerVerdictText(SignerVerdict verdict);
// The closing sentence, after "Esito: ".
const char* verdictText(Verdict verdict);

void printVerification(std::ostream& out, const std::string& path,
                       const Verification& verification);

} // namespace kv::sign
