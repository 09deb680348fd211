// The little DER that vakifirma reads and writes by hand: the pieces of a
// counter-signature, which OpenSSL 3.0 offers no function for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vakifirma::der {

using Bytes = std::vector<std::uint8_t>;

// One element: its tag, its whole encoding and its contents.
struct Element
{
    std::uint8_t tag = 0;
    const std::uint8_t* begin = nullptr; // first byte of the tag
    std::size_t size = 0;                // tag, length and contents
    const std::uint8_t* contents = nullptr;
    std::size_t length = 0;
};

// Reads the element at `cursor` (single-byte tag, definite length of at most
// four bytes, all of it before `end`) and moves the cursor past it. False,
// cursor unchanged, on anything else.
bool read(const std::uint8_t*& cursor, const std::uint8_t* end, Element& element);

// Tag, DER length and contents.
Bytes encode(std::uint8_t tag, const Bytes& contents);
Bytes concat(std::initializer_list<Bytes> parts);

} // namespace vakifirma::der
