// The exit status of verify, from what the engine found.
#pragma once

#include "signing/verification.h"

namespace vakifirma {

// A file not verified at all gets the status of its failure; otherwise
// invalid beats untrusted.
int verificationExit(const kv::sign::Verification& verification);

} // namespace vakifirma
