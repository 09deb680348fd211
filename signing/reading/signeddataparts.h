// The layout of a CMS SignedData file around its embedded content: what
// comes before the content, where the content lies (one OCTET STRING or the
// pieces of a constructed one), and what follows. Everything but the content
// is read into memory; the content is only located.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/contentstream.h"
#include "reading/derreader.h"

namespace kv::sign {

struct SignedDataParts
{
    // version and digestAlgorithms as they were encoded
    std::vector<unsigned char> head;
    // the eContentType element of the encapsulated content
    std::vector<unsigned char> contentType;
    // certificates, CRLs and signerInfos as they were encoded
    std::vector<unsigned char> tail;
    bool embedded = false;
    // the content's OCTET STRING element and the number of content bytes in it
    std::uint64_t contentElement = 0;
    std::uint64_t contentLimit = 0;
    std::uint64_t contentLength = 0;
    // zero bytes and line ends after the ContentInfo
    std::uint64_t trailingPadding = 0;
};

// Reads a ContentInfo holding SignedData that fills the source, but for
// padding after it (onlyPaddingFrom). False when the bytes are not one.
bool readSignedData(const der::ByteSource& source, SignedDataParts& parts);

// The regions of the source that hold the embedded content, in order.
RegionWalk contentRegions(const der::ByteSource& source, const SignedDataParts& parts);

// The ContentInfo without the content, in DER around the parts as they came:
// what OpenSSL reads into memory.
std::vector<unsigned char> encodeWithoutContent(const SignedDataParts& parts);

// The bytes of the ContentInfo that precede `contentLength` content bytes
// embedded as one OCTET STRING; the parts' tail follows the content.
std::vector<unsigned char> encodeHeadBeforeContent(const SignedDataParts& parts,
                                                   std::uint64_t contentLength);

} // namespace kv::sign
