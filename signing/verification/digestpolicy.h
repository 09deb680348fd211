// Digests a signature can no longer be trusted by: what makes a signature
// that verifies "not trustworthy by its algorithm" rather than false.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include <openssl/cms.h>

namespace kv::sign {

// The name of the signer's digest ("MD5", "SHA-1") when it is not acceptable
// for a signature made at `signedAt` (the declared signing time, UTC); empty
// when it is. A signer that declares no time is judged as signed today.
std::string weakDigestOf(CMS_SignerInfo* signer, const std::optional<std::tm>& signedAt);

} // namespace kv::sign
