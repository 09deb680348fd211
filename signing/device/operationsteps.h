// What the signing operations share: the key identifier stored and checked
// with the login first, and ErrNum set from how a write ended.
#pragma once

#include <string>

#include "writing/cmswriter.h"

namespace kv::sign {

// Stores the identifier (setCKAID), clears ErrNum and checks the login.
// False with ErrNum set when the identifier was refused or nobody is logged
// in.
bool begin(const char* ckaId, std::string& id);

// ErrNum for a write that did not complete; a failed signer keeps what the
// device left, or KVERR_ADD_SIGNATURE.
void reportOutcome(WriteOutcome outcome);

} // namespace kv::sign
