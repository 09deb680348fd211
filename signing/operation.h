// What the signing operations share: the key identifier stored and checked
// with the login first, ErrNum set from how a write ended, and the
// certificate conversions.
#pragma once

#include <string>
#include <vector>

#include "cmswriter.h"
#include "owners.h"

namespace kv::sign {

// Stores the identifier (setCKAID), clears ErrNum and checks the login.
// False with ErrNum set when the identifier was refused or nobody is logged
// in.
bool begin(const char* ckaId, std::string& id);

// ErrNum for a write that did not complete; a failed signer keeps what the
// device left, or KVERR_ADD_SIGNATURE.
void reportOutcome(WriteOutcome outcome);

// The certificate as PEM text; empty on failure.
std::string pemOf(X509* cert);

// The certificate's DER; empty on failure.
std::vector<unsigned char> derOf(X509* cert);

// Decodes DER certificate bytes; null when they are not one.
X509Ptr certificateFromDer(const std::vector<unsigned char>& der);

} // namespace kv::sign
