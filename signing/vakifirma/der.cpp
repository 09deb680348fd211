/*
 * Reads and writes single DER elements over raw bytes. The reader walks a caller's buffer one
 * element at a time and hands back pointers into it, so the buffer must outlive them. The writers
 * build new vectors, and nesting comes from passing one result in as the contents of the next.
 */
#include "der.h"

namespace vakifirma::der {

bool read(const std::uint8_t*& cursor, const std::uint8_t* end, Element& element)
{
    const std::uint8_t* p = cursor;
    if (p == nullptr || end - p < 2)
        return false;
    const std::uint8_t tag = *p++;
    if ((tag & 0x1f) == 0x1f) // multi-byte tags never occur in what we read
        return false;
    std::size_t length = *p++;
    if (length & 0x80) {
        const std::size_t count = length & 0x7f;
        if (count == 0 || count > 4 || static_cast<std::size_t>(end - p) < count)
            return false;
        // Big-endian length bytes: 82 01 2C gives count 2, then 0x01, then 0x012C, which is 300.
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | *p++;
    }
    // Compared with the bytes left, since p + length could point past the buffer.
    if (static_cast<std::size_t>(end - p) < length)
        return false;
    element.tag = tag;
    element.begin = cursor;
    element.contents = p;
    element.length = length;
    element.size = static_cast<std::size_t>(p - cursor) + length;
    cursor = p + length;
    return true;
}

Bytes encode(std::uint8_t tag, const Bytes& contents)
{
    Bytes out{tag};
    const std::size_t length = contents.size();
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else {
        Bytes digits;
        // No leading zeros arise: 300 yields 2C, then 01 in front, so the length is written 82 01
        // 2C.
        for (std::size_t rest = length; rest != 0; rest >>= 8)
            digits.insert(digits.begin(), static_cast<std::uint8_t>(rest & 0xff));
        out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
        out.insert(out.end(), digits.begin(), digits.end());
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace vakifirma::der
