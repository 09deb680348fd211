// Copying the untouched stretches of a signed file into its rewritten copy,
// in the kernel where it can (no trip through our memory), the content
// hashed beside the copy.
#pragma once

#include <cstdint>

#include <openssl/evp.h>

#include "reading/contentstream.h"

namespace kv::sign {

// Copies the bytes [from, to) of `input` to `output` at its current offset.
StreamResult copyBytes(int input, std::uint64_t from, std::uint64_t to, int output);

// The same, while the content `regions` (all inside [from, to), `length`
// bytes together) are fed to `digest` on the side, with the progress
// reported; a null digest only copies.
StreamResult copyHashing(int input, std::uint64_t from, std::uint64_t to, int output,
                         const RegionWalk& regions, std::uint64_t length, EVP_MD_CTX* digest);

} // namespace kv::sign
