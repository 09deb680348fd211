/*
 * Reads BER/DER headers by offset through a ByteSource, so memory and files are walked by the same
 * code. readHeader() decodes one tag and length; elementEnd() builds on it, jumping over definite
 * contents and descending into indefinite ones until endOfContents() finds the marker. Offsets are
 * absolute and checked against a limit by subtraction, so that a huge length cannot wrap past the
 * check. FileSource keeps one cached block between its const reads, so small reads that fall
 * within it cost no system call.
 */
#include "reading/derreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kv::der {

bool MemorySource::read(std::uint64_t offset, unsigned char* out, std::size_t count) const
{
    if (offset > length || count > length - offset)
        return false;
    std::memcpy(out, bytes + offset, count);
    return true;
}

bool FileSource::readFile(std::uint64_t offset, unsigned char* out, std::size_t count) const
{
    while (count > 0) {
        ++reads;
        const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before the length given to the source, which is a failure, not
        // a short read.
        if (got <= 0)
            return false;
        out += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool FileSource::read(std::uint64_t offset, unsigned char* out, std::size_t count) const
{
    if (offset > length || count > length - offset)
        return false;
    if (count >= kBlockSize)
        return readFile(offset, out, count);
    // A read must fit the block entirely: with 65536 bytes held from 1000, 10 bytes at 66530 find
    // only 6 left, so the block is reloaded from 66530.
    const bool held = offset >= blockStart && offset - blockStart <= block.size() &&
                      count <= block.size() - (offset - blockStart);
    if (!held) {
        // The block starts where the reading is: headers are read forwards.
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, length - offset));
        block.resize(wanted);
        blockStart = offset;
        if (!readFile(offset, block.data(), wanted)) {
            // Emptied because blockStart has already moved: the bytes would otherwise pass for
            // those at the new offset.
            block.clear();
            return false;
        }
    }
    if (count > 0)
        std::memcpy(out, block.data() + (offset - blockStart), count);
    return true;
}

bool readHeader(const ByteSource& source, std::uint64_t offset, std::uint64_t limit,
                Element& element)
{
    if (limit > source.size() || offset >= limit || limit - offset < 2)
        return false;
    unsigned char first[2];
    if (!source.read(offset, first, 2))
        return false;
    if ((first[0] & 0x1F) == 0x1F)
        return false;
    element = Element{};
    element.start = offset;
    element.tag = first[0];
    std::uint64_t at = offset + 2;
    if (first[1] < 0x80) {
        element.contentLength = first[1];
    } else if (first[1] == 0x80) {
        if (!element.constructed())
            return false;
        element.indefinite = true;
    } else {
        // 30 82 01 2C at offset 0 gives count 2, contentLength 0x012C = 300 and contentStart 4.
        const unsigned count = first[1] & 0x7F;
        unsigned char octets[8];
        if (count > sizeof octets || limit - at < count || !source.read(at, octets, count))
            return false;
        for (unsigned i = 0; i < count; ++i) {
            if (element.contentLength >> 56 != 0)
                return false;
            element.contentLength = (element.contentLength << 8) | octets[i];
        }
        at += count;
    }
    element.contentStart = at;
    // An indefinite length is not known to fit here; elementEnd() finds that out. element may be
    // filled in even when the answer is false.
    return element.indefinite || element.contentLength <= limit - at;
}

bool endOfContents(const ByteSource& source, std::uint64_t offset, std::uint64_t limit)
{
    unsigned char marker[2];
    return limit > offset && limit - offset >= 2 && source.read(offset, marker, 2) &&
           marker[0] == 0 && marker[1] == 0;
}

bool elementEnd(const ByteSource& source, std::uint64_t offset, std::uint64_t limit,
                std::uint64_t& end, int depth)
{
    Element element;
    if (depth > kDeepestNesting || !readHeader(source, offset, limit, element))
        return false;
    if (!element.indefinite) {
        end = element.contentStart + element.contentLength;
        return true;
    }
    // Each child is walked once, by the call that finds its end.
    std::uint64_t at = element.contentStart;
    // For 30 80 02 01 05 00 00 at 0 the child runs from 2 to 5, the marker is at 5 and end is 7.
    // If the limit comes before a marker, reading the next header fails and so does the walk.
    while (!endOfContents(source, at, limit)) {
        std::uint64_t childEnd = 0;
        if (!elementEnd(source, at, limit, childEnd, depth + 1))
            return false;
        at = childEnd;
    }
    end = at + 2;
    return true;
}

bool readBytes(const ByteSource& source, std::uint64_t from, std::uint64_t to,
               std::vector<unsigned char>& bytes)
{
    if (to < from || to > source.size())
        return false;
    bytes.resize(static_cast<std::size_t>(to - from));
    return bytes.empty() || source.read(from, bytes.data(), bytes.size());
}

std::vector<unsigned char> lengthOctets(std::uint64_t length)
{
    if (length < 0x80)
        return {static_cast<unsigned char>(length)};
    std::vector<unsigned char> bytes;
    // Prepending the low byte first leaves big-endian order without leading zeros: 300 gives 2C,
    // then 01 2C, then 82 01 2C.
    for (std::uint64_t rest = length; rest != 0; rest >>= 8)
        bytes.insert(bytes.begin(), static_cast<unsigned char>(rest & 0xFF));
    bytes.insert(bytes.begin(), static_cast<unsigned char>(0x80 | bytes.size()));
    return bytes;
}

bool onlyPaddingFrom(const ByteSource& source, std::uint64_t offset)
{
    unsigned char block[4096];
    for (std::uint64_t at = offset; at < source.size();) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, source.size() - at));
        if (!source.read(at, block, count))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (block[i] != 0x00 && block[i] != '\r' && block[i] != '\n')
                return false;
        at += count;
    }
    // An offset at the very end counts as padding of no bytes; one past the end skips the loop and
    // is refused.
    return offset <= source.size();
}

} // namespace kv::der
