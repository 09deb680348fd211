/*
 * Takes a CMS SignedData apart around its embedded content and builds the encoding again, with or
 * without room for that content. readSignedData descends one level at a time, copying what lies
 * before and after the content and recording only where the content is. contentRegions later walks
 * that recorded place in the same source, while the two encoders work from the copied parts alone.
 * The encoders write fresh headers for the enclosing elements but keep the copied parts byte for
 * byte.
 */
#include "signeddata.h"

#include "derbuilder.h"

namespace kv::sign {

namespace {

using der::ByteSource;
using der::Element;

// OBJECT IDENTIFIER 1.2.840.113549.1.7.2 (signedData), whole element.
const std::vector<unsigned char> kSignedDataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                0xF7, 0x0D, 0x01, 0x07, 0x02};

// What surrounds the content is certificates and signer records: far less
// than this. A file that claims more is refused rather than loaded.
constexpr std::uint64_t kLargestStructure = 16 << 20;

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOid = 0x06;
// Context-specific class 0x80 plus the constructed bit 0x20, with tag number 0.
constexpr unsigned char kExplicit0 = 0xA0;
constexpr unsigned char kOctetString = 0x04;
// The octet string tag 0x04 with the constructed bit 0x20 set: its contents are further octet
// strings, not data.
constexpr unsigned char kOctetStringConstructed = 0x24;

// The children of a constructed element, one after the other.
class Children
{
public:
    // An indefinite-length parent states no end, so `limit`, the bound of what encloses it, stands
    // in until the marker is found. A definite one with contents at 4 and length 10 ends at 14.
    Children(const ByteSource& source, const Element& parent, std::uint64_t limit)
        : source(source), at(parent.contentStart),
          end(parent.indefinite ? limit : parent.contentStart + parent.contentLength),
          indefinite(parent.indefinite)
    {}

    // True at the end of the parent: its end-of-contents marker for an
    // indefinite length.
    bool atEnd() const { return indefinite ? der::endOfContents(source, at, end) : at >= end; }
    // At the end of an indefinite-length parent this is the offset of its marker, not past it, so
    // a range read up to here leaves the marker out.
    std::uint64_t position() const { return at; }
    std::uint64_t limit() const { return end; }

    // The next child, which must carry `tag`.
    bool next(unsigned char tag, Element& child, std::uint64_t& childEnd)
    {
        // The end is tested first, so that an end-of-contents marker is not taken for a child. On
        // failure the position stays where it was, though `child` may already be overwritten.
        if (atEnd() || !der::readHeader(source, at, end, child) || child.tag != tag ||
            !der::elementEnd(source, at, end, childEnd))
            return false;
        at = childEnd;
        return true;
    }
    // Does not advance. It serves callers that accept more than one tag: they peek, then pass the
    // tag found to next().
    bool peek(Element& child) const { return !atEnd() && der::readHeader(source, at, end, child); }

private:
    // Held by reference, so the source must outlive this object.
    const ByteSource& source;
    std::uint64_t at;
    std::uint64_t end;
    bool indefinite;
};

// Only the header; the caller appends the contents, which must be exactly `length` bytes. For tag
// 0x30 and length 200 it gives 30 81 C8.
std::vector<unsigned char> tagged(unsigned char tag, std::uint64_t length)
{
    std::vector<unsigned char> header{tag};
    const std::vector<unsigned char> octets = der::lengthOctets(length);
    header.insert(header.end(), octets.begin(), octets.end());
    return header;
}

void append(std::vector<unsigned char>& to, const std::vector<unsigned char>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Sums the primitive pieces of the content element, or visits them.
bool walkContent(const ByteSource& source, std::uint64_t offset, std::uint64_t limit,
                 const RegionVisitor& visit, int depth)
{
    Element element;
    // The outermost call passes depth 0, so sixteen levels of nesting below it are accepted; the
    // bound keeps a deeply nested input from exhausting the stack.
    if (depth > 16 || !der::readHeader(source, offset, limit, element))
        return false;
    // An empty piece is valid but is not reported, so visitors never receive a zero length.
    if (element.tag == kOctetString)
        return element.contentLength == 0 || visit(element.contentStart, element.contentLength);
    if (element.tag != kOctetStringConstructed)
        return false;
    Children pieces(source, element, limit);
    while (!pieces.atEnd()) {
        // Taken before next() moves past the piece. The recursion then starts at the piece's own
        // header and is bounded by its end, so it cannot read into a sibling.
        const std::uint64_t at = pieces.position();
        Element piece;
        std::uint64_t pieceEnd = 0;
        if (!pieces.peek(piece) || !pieces.next(piece.tag, piece, pieceEnd) ||
            !walkContent(source, at, pieceEnd, visit, depth + 1))
            return false;
    }
    return true;
}

} // namespace

bool readSignedData(const ByteSource& source, SignedDataParts& parts)
{
    // Clears whatever an earlier call left behind. After a failure the parts may be half filled
    // and must not be used.
    parts = SignedDataParts{};
    const std::uint64_t size = source.size();
    Element contentInfo;
    std::uint64_t contentInfoEnd = 0;
    // The outermost element has to end exactly at the last byte of the source.
    if (!der::readHeader(source, 0, size, contentInfo) || contentInfo.tag != kSequence ||
        !der::elementEnd(source, 0, size, contentInfoEnd) || contentInfoEnd != size)
        return false;

    Children outer(source, contentInfo, size);
    Element element;
    std::uint64_t end = 0;
    std::vector<unsigned char> oid;
    if (!outer.next(kOid, element, end) || !der::readBytes(source, element.start, end, oid) ||
        oid != kSignedDataOid)
        return false;
    Element wrapper;
    if (!outer.next(kExplicit0, wrapper, end))
        return false;
    // Each level hands its own limit down, so an indefinite-length child is never searched beyond
    // its nearest bounded ancestor.
    Children inWrapper(source, wrapper, outer.limit());
    Element signedData;
    // The SignedData must be the only child of its wrapper, and the wrapper the last child of the
    // ContentInfo.
    if (!inWrapper.next(kSequence, signedData, end) || !inWrapper.atEnd() || !outer.atEnd())
        return false;

    Children fields(source, signedData, inWrapper.limit());
    // Version and digest algorithms are copied as one range. With a version from 20 to 23 and a
    // set ending at 38, the head is the 18 bytes from 20.
    const std::uint64_t headStart = fields.position();
    Element version, digestAlgorithms, encapsulated;
    std::uint64_t headEnd = 0;
    if (!fields.next(kInteger, version, end) || !fields.next(kSet, digestAlgorithms, headEnd) ||
        headEnd - headStart > kLargestStructure ||
        !der::readBytes(source, headStart, headEnd, parts.head))
        return false;
    std::uint64_t encapsulatedEnd = 0;
    if (!fields.next(kSequence, encapsulated, encapsulatedEnd))
        return false;

    Children inEncapsulated(source, encapsulated, fields.limit());
    Element contentType;
    if (!inEncapsulated.next(kOid, contentType, end) || end - contentType.start > 1024 ||
        !der::readBytes(source, contentType.start, end, parts.contentType))
        return false;
    // Without this element the signature is detached: `embedded` stays false and contentRegions
    // has nothing to visit.
    if (!inEncapsulated.atEnd()) {
        Element explicitContent;
        if (!inEncapsulated.next(kExplicit0, explicitContent, end))
            return false;
        Children inExplicit(source, explicitContent, inEncapsulated.limit());
        Element content;
        if (!inExplicit.peek(content))
            return false;
        parts.embedded = true;
        parts.contentElement = content.start;
        parts.contentLimit = inExplicit.limit();
        std::uint64_t length = 0;
        if (!walkContent(
                source, parts.contentElement, parts.contentLimit,
                [&length](std::uint64_t, std::uint64_t piece) {
                    // Adds up data bytes only, not piece headers: pieces of 1000, 1000 and 500
                    // bytes give a contentLength of 2500.
                    length += piece;
                    return true;
                },
                0))
            return false;
        parts.contentLength = length;
        std::uint64_t contentEnd = 0;
        // peek() left the position at the content, so next() now steps over it to check that
        // nothing else shares the wrapper.
        if (!inExplicit.next(content.tag, content, contentEnd) || !inExplicit.atEnd())
            return false;
    }
    if (!inEncapsulated.atEnd())
        return false;

    // certificates, CRLs and signerInfos: everything up to the end of the
    // SignedData, checked element by element.
    const std::uint64_t tailStart = fields.position();
    while (!fields.atEnd()) {
        Element next;
        // Any tag is accepted here, but each element must have a readable header and an end inside
        // the SignedData.
        if (!fields.peek(next) || !fields.next(next.tag, next, end))
            return false;
    }
    const std::uint64_t tailEnd = fields.position();
    if (tailEnd - tailStart > kLargestStructure ||
        !der::readBytes(source, tailStart, tailEnd, parts.tail))
        return false;
    return true;
}

RegionWalk contentRegions(const der::ByteSource& source, const SignedDataParts& parts)
{
    // The parts are captured by copy and may go away before the walk runs; the source is captured
    // by reference and may not.
    return [&source, parts](const RegionVisitor& visit) {
        return !parts.embedded ||
               walkContent(source, parts.contentElement, parts.contentLimit, visit, 0);
    };
}

std::vector<unsigned char> encodeWithoutContent(const SignedDataParts& parts)
{
    // Holds the content type alone, which is the form of a detached signature. Building goes
    // outwards because each header needs the finished size of what it encloses.
    std::vector<unsigned char> encapsulated = tagged(kSequence, parts.contentType.size());
    append(encapsulated, parts.contentType);
    std::vector<unsigned char> fields = parts.head;
    append(fields, encapsulated);
    append(fields, parts.tail);
    std::vector<unsigned char> signedData = tagged(kSequence, fields.size());
    append(signedData, fields);
    std::vector<unsigned char> wrapper = tagged(kExplicit0, signedData.size());
    append(wrapper, signedData);
    std::vector<unsigned char> contentInfo =
        tagged(kSequence, kSignedDataOid.size() + wrapper.size());
    append(contentInfo, kSignedDataOid);
    append(contentInfo, wrapper);
    return contentInfo;
}

std::vector<unsigned char> encodeHeadBeforeContent(const SignedDataParts& parts,
                                                   std::uint64_t contentLength)
{
    // From the inside out, every length counts the content it will be
    // followed by.
    const std::vector<unsigned char> octetHeader = tagged(kOctetString, contentLength);
    // For 300 content bytes the octet header is 04 82 01 2C, so octets is 304 and the explicit
    // header A0 82 01 30. With an 11-byte content type the encapsulated length is 11 + 4 + 304 =
    // 319.
    const std::uint64_t octets = octetHeader.size() + contentLength;
    const std::vector<unsigned char> explicitHeader = tagged(kExplicit0, octets);
    const std::uint64_t encapsulatedLength =
        parts.contentType.size() + explicitHeader.size() + octets;
    const std::vector<unsigned char> encapsulatedHeader = tagged(kSequence, encapsulatedLength);
    // The tail is counted although it is not returned. The caller must write exactly contentLength
    // bytes and then the tail, or the enclosing lengths will be wrong.
    const std::uint64_t fieldsLength =
        parts.head.size() + encapsulatedHeader.size() + encapsulatedLength + parts.tail.size();
    const std::vector<unsigned char> signedDataHeader = tagged(kSequence, fieldsLength);
    const std::uint64_t signedDataLength = signedDataHeader.size() + fieldsLength;
    const std::vector<unsigned char> wrapperHeader = tagged(kExplicit0, signedDataLength);
    const std::uint64_t contentInfoLength =
        kSignedDataOid.size() + wrapperHeader.size() + signedDataLength;

    // The lengths were worked out from the inside, but the bytes go out in file order, outermost
    // header first. The octet header comes last so that the content can follow it directly.
    std::vector<unsigned char> head = tagged(kSequence, contentInfoLength);
    append(head, kSignedDataOid);
    append(head, wrapperHeader);
    append(head, signedDataHeader);
    append(head, parts.head);
    append(head, encapsulatedHeader);
    append(head, parts.contentType);
    append(head, explicitHeader);
    append(head, octetHeader);
    return head;
}

} // namespace kv::sign
