// Small helpers of the card library. The log itself (logit) sits in a library
// below this one, which the verification wrappers share.
#pragma once

#include <cstddef>

#include "logging/logit.h"

namespace kv {

// Copies at most `count` bytes of `src` into `dst` (capacity `dstSize`) and
// NUL-terminates. Returns false, writing only the terminator, when the text
// does not fit: callers refuse instead of truncating.
bool copyBounded(char* dst, std::size_t dstSize, const char* src, std::size_t count);

} // namespace kv
