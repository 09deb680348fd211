// Reading BER/DER element headers from a file or a buffer without loading
// what they hold: the signed files we read may embed gigabytes of content.
// Files come from outside and may be built to hurt: every walk here visits
// each header once, nesting is bounded, and a file is read in blocks rather
// than header by header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::der {

// Nesting deeper than any signed file needs is taken for an attack on the
// stack.
constexpr int kDeepestNesting = 64;

class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `length` bytes from `offset`, or false.
    virtual bool read(std::uint64_t offset, unsigned char* out, std::size_t length) const = 0;
};

class MemorySource : public ByteSource
{
public:
    MemorySource(const unsigned char* data, std::size_t length) : bytes(data), length(length) {}
    std::uint64_t size() const override { return length; }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t count) const override;

private:
    const unsigned char* bytes;
    std::size_t length;
};

// A file read through one block kept in memory: the many small reads of
// headers cost one system call per block. Reads as long as a block go to
// the file directly. Not for use from two threads at once.
class FileSource : public ByteSource
{
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    FileSource(int fd, std::uint64_t length) : fd(fd), length(length) {}
    std::uint64_t size() const override { return length; }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t count) const override;
    int descriptor() const { return fd; }
    // How many reads the file has seen so far.
    std::uint64_t systemReads() const { return reads; }

private:
    bool readFile(std::uint64_t offset, unsigned char* out, std::size_t count) const;

    int fd;
    std::uint64_t length;
    mutable std::vector<unsigned char> block;
    mutable std::uint64_t blockStart = 0;
    mutable std::uint64_t reads = 0;
};

struct Element
{
    std::uint64_t start = 0;         // the tag byte
    std::uint64_t contentStart = 0;  // after the length octets
    std::uint64_t contentLength = 0; // definite lengths only
    bool indefinite = false;
    unsigned char tag = 0;
    bool constructed() const { return (tag & 0x20) != 0; }
};

// The header of the element at `offset`, which must lie within `limit`
// (with its content, for a definite length). Tags of more than one byte are
// refused: nothing we read uses them.
bool readHeader(const ByteSource& source, std::uint64_t offset, std::uint64_t limit,
                Element& element);

// Where the element at `offset` ends, walking nested indefinite lengths once
// each. `depth` is the element's own nesting level: elements nested deeper
// than kDeepestNesting are refused.
bool elementEnd(const ByteSource& source, std::uint64_t offset, std::uint64_t limit,
                std::uint64_t& end, int depth = 0);

// Whether an end-of-contents marker (00 00) sits at `offset`.
bool endOfContents(const ByteSource& source, std::uint64_t offset, std::uint64_t limit);

// The DER length octets for `length`: one byte below 128, else 0x80 + n and n
// big-endian bytes.
std::vector<unsigned char> lengthOctets(std::uint64_t length);

bool readBytes(const ByteSource& source, std::uint64_t from, std::uint64_t to,
               std::vector<unsigned char>& bytes);

// Whether the source holds nothing but zero bytes and line ends (CR, LF)
// from `offset` to its end: the padding some producers leave after a signed
// object (a final NUL, zeros after a detached signature, a text editor's
// line end), which is no part of it.
bool onlyPaddingFrom(const ByteSource& source, std::uint64_t offset);

} // namespace kv::der
