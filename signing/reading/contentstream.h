// The content's one pass: read in large blocks, hashed and/or copied into
// the output, with the progress reported as it goes. Nothing of the content
// is held beyond one block.
#pragma once

#include <cstdint>
#include <functional>

#include <openssl/evp.h>

namespace kv::sign {

// Calls the visitor with each (offset, length) region of the input that
// holds content, in order; stops and answers false when the visitor does or
// when the regions cannot be found.
using RegionVisitor = std::function<bool(std::uint64_t offset, std::uint64_t length)>;
using RegionWalk = std::function<bool(const RegionVisitor&)>;

// The whole file as one region.
RegionWalk wholeFile(std::uint64_t size);

enum class StreamResult { Done, ReadFailed, WriteFailed, Cancelled };

// Reads the regions of `input`, feeding `digest` (when not null) and writing
// to `output` (when not negative). `total` is the number of content bytes
// expected: the progress is reported against it, and a walk that yields
// another number is a read failure.
StreamResult streamContent(int input, const RegionWalk& walk, std::uint64_t total, int output,
                           EVP_MD_CTX* digest);

// Reports progress to the hook set with kvSetSignProgress.
void reportProgress(std::uint64_t done, std::uint64_t total);

// Whether the hook set with kvSetSignCancel asks to stop.
bool cancelRequested();

} // namespace kv::sign
