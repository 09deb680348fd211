// The device's certificates as the window shows them for the key choice:
// holder, issuer, validity and "qualificata" of each, and the token holding
// it. Runs on the signing worker's thread, on the open session.
#pragma once

#include <vector>

#include "cardlib/device/signingkeys.h"
#include "signedfiles/signingworker.h"

namespace signedfiles {

// One entry per certificate, in the device rule's order (signature keys
// first); leaves the session on its own slot.
std::vector<SigningKey> describedKeys(const std::vector<kv::device::DeviceCertificate>& certs);

// The name of the PIN guarding the open session's token: "CNS1" for
// OpenSC's token of a CNS card's signature PIN ("NAME SURNAME (PIN CNS1)"),
// else the token's label as it stands, trimmed.
QString pinNameOfToken();

} // namespace signedfiles
