// The pixels of one image of the resource collection, decoded when the
// program is built: a header, then the rows of the image from top to bottom,
// each width * 4 bytes of the QImage format the header names, in the byte
// order of the machine that built it.
#pragma once

#include <cstdint>

namespace pixelfile {

struct Header
{
    char magic[4];
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format; // a QImage::Format with 32 bits per pixel
};
static_assert(sizeof(Header) == 16, "the header is written and read as it lies in memory");

constexpr char magic[4] = {'V', 'K', 'P', 'X'};

} // namespace pixelfile
