/*
 * Copies counted bytes into a fixed buffer and terminates them: with a dstSize of 8, 7 bytes fit
 * and 8 are refused.
 */
#include "utility.h"

#include <cstring>

namespace kv {

bool copyBounded(char* dst, std::size_t dstSize, const char* src, std::size_t count)
{
    if (dst == nullptr || dstSize == 0)
        return false;
    if (count >= dstSize) {
        dst[0] = '\0';
        return false;
    }
    if (count > 0)
        std::memcpy(dst, src, count);
    dst[count] = '\0';
    return true;
}

} // namespace kv
