// Writing a SignedData held in memory without its content, with the content
// streamed in between: the lengths are known before the content is read, so
// the file is written in one pass and is the DER OpenSSL would write for the
// same structure held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <openssl/cms.h>

#include "reading/contentstream.h"

namespace kv::sign {

enum class WriteOutcome { Done, ReadFailed, WriteFailed, SignFailed, EncodingFailed, Cancelled };

// DER of the structure; empty when OpenSSL cannot encode it.
std::vector<unsigned char> encodeCms(CMS_ContentInfo* cms);

// Called once the content has gone through, with its SHA-256 (null when the
// content was not hashed); completes the signers. Their encoding must keep
// the length it had before.
using FinishSigners = std::function<bool(const unsigned char* digest, std::size_t length)>;

// Writes `cms` (built without content) to `output` with the content of the
// regions of `input` embedded.
WriteOutcome writeWithContent(CMS_ContentInfo* cms, int input, const RegionWalk& regions,
                              std::uint64_t contentLength, bool hashContent, int output,
                              const FinishSigners& finish);

// SHA-256 of the regions of `input`, in one pass.
StreamResult hashContent(int input, const RegionWalk& regions, std::uint64_t contentLength,
                         std::vector<unsigned char>& digest);

} // namespace kv::sign
