// Which key signs: the one whose CKA_ID the user gave, or the device's only
// non-repudiation (signature) certificate.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vakifirma {

struct KeyChoice
{
    std::string id;                     // CKA_ID of the key and its certificate
    std::vector<unsigned char> certDer; // that certificate
    std::string error;                  // Italian; empty when a key was chosen
};

// Reads the certificates of every slot of the open session's reader (no
// login needed: a card with a PIN for each key shows each key, and its
// certificate, in a slot of its own) and leaves the session on the slot of
// the chosen key.
KeyChoice chooseKey(const std::optional<std::string>& requested);

} // namespace vakifirma
