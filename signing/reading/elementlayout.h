// Where the elements of a signed file lie, so that a change can be spliced
// in and every other byte copied as it was read: the signers' signatures
// cover their bytes as they are, whatever order or form the producer chose.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "reading/derreader.h"

namespace kv::sign {

// One element of the file.
struct Span
{
    std::uint64_t start = 0;        // the tag byte
    std::uint64_t contentStart = 0; // after the length octets
    std::uint64_t contentEnd = 0;   // before the end-of-contents marker, if any
    std::uint64_t end = 0;          // after the element
    unsigned char tag = 0;
    bool indefinite = false;
};

struct SignedLayout
{
    Span contentInfo;
    Span wrapper; // the [0] EXPLICIT around the SignedData
    Span signedData;
    Span digestAlgorithms;
    std::vector<Span> digestAlgorithmList;
    Span encapsulated;
    std::optional<Span> certificates;
    std::vector<Span> certificateList;
    Span signerInfos;
    std::vector<Span> signers; // in the file's order
};

// The element at `offset`, within `limit`.
bool spanAt(const der::ByteSource& source, std::uint64_t offset, std::uint64_t limit, Span& span);

// The elements a constructed element holds, in order.
bool childrenOf(const der::ByteSource& source, const Span& parent, std::vector<Span>& children);

// Locates the parts of a ContentInfo holding SignedData that fills the
// source. False when the bytes are not one.
bool readLayout(const der::ByteSource& source, SignedLayout& layout);

} // namespace kv::sign
