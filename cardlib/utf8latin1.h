// UTF-8 to one byte per character, the form the certificate texts take in the
// library's fixed buffers.
#pragma once

#include <cstddef>

namespace kv {

// Decodes `length` bytes of UTF-8 in place. Each well-formed sequence (RFC
// 3629: no overlong forms, no surrogates, at most four bytes, up to U+10FFFF)
// becomes the low eight bits of its code point; decoding stops at the first
// malformed or truncated sequence. Returns the number of bytes produced, never
// more than `length`. Writes no terminator.
std::size_t decodeUtf8ToLatin1(unsigned char* text, std::size_t length);

} // namespace kv
