#include "reading/signeddataparts.h"

#include "reading/dertags.h"

namespace kv::sign {

namespace {

using namespace der::tags;

using der::ByteSource;
using der::Element;

// What surrounds the content is certificates and signer records: far less
// than this. A file that claims more is refused rather than loaded.
constexpr std::uint64_t kLargestStructure = 16 << 20;

// The children of a constructed element, one after the other. A child is
// either skipped (next: walked once to find its end) or entered (enter, then
// leave once its own children are read): never both, so that no part of the
// file is walked twice however its indefinite lengths nest.
class Children
{
public:
    Children(const ByteSource& source, const Element& parent, std::uint64_t limit)
        : source(source), at(parent.contentStart),
          end(parent.indefinite ? limit : parent.contentStart + parent.contentLength),
          indefinite(parent.indefinite)
    {}

    // True at the end of the parent: its end-of-contents marker for an
    // indefinite length.
    bool atEnd() const { return indefinite ? der::endOfContents(source, at, end) : at >= end; }
    std::uint64_t position() const { return at; }
    std::uint64_t limit() const { return end; }
    // Where the parent ends, once atEnd().
    std::uint64_t parentEnd() const { return indefinite ? at + 2 : end; }

    // The next child, which must carry `tag`.
    bool next(unsigned char tag, Element& child, std::uint64_t& childEnd)
    {
        if (atEnd() || !der::readHeader(source, at, end, child) || child.tag != tag ||
            !der::elementEnd(source, at, end, childEnd))
            return false;
        at = childEnd;
        return true;
    }
    bool peek(Element& child) const { return !atEnd() && der::readHeader(source, at, end, child); }

    // The header of the next child, a constructed one carrying `tag`, whose
    // children the caller reads with Children of its own.
    bool enter(unsigned char tag, Element& child) const
    {
        return peek(child) && child.tag == tag && child.constructed();
    }
    // Continues after the child entered last, all of whose children
    // `inner` has read.
    bool leave(const Children& inner) { return inner.atEnd() && passTo(inner.parentEnd()); }
    // Continues at `childEnd`, the end of a child walked by the caller.
    bool passTo(std::uint64_t childEnd)
    {
        if (childEnd <= at || childEnd > end)
            return false;
        at = childEnd;
        return true;
    }

private:
    const ByteSource& source;
    std::uint64_t at;
    std::uint64_t end;
    bool indefinite;
};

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

// Constructed content strings nest a few levels at most (OpenSSL reads no
// more than five).
constexpr int kDeepestPieces = 16;

// Visits the primitive pieces of the content element in order, each header
// once, and finds where the element ends.
bool walkContent(const ByteSource& source, std::uint64_t offset, std::uint64_t limit,
                 const RegionVisitor& visit, int depth, std::uint64_t& end)
{
    Element element;
    if (depth > kDeepestPieces || !der::readHeader(source, offset, limit, element))
        return false;
    if (element.tag == kOctetString) {
        end = element.contentStart + element.contentLength;
        return element.contentLength == 0 || visit(element.contentStart, element.contentLength);
    }
    if (element.tag != kOctetStringConstructed)
        return false;
    Children pieces(source, element, limit);
    while (!pieces.atEnd()) {
        std::uint64_t pieceEnd = 0;
        if (!walkContent(source, pieces.position(), pieces.limit(), visit, depth + 1, pieceEnd) ||
            !pieces.passTo(pieceEnd))
            return false;
    }
    end = pieces.parentEnd();
    return true;
}

} // namespace

bool readSignedData(const ByteSource& source, SignedDataParts& parts)
{
    parts = SignedDataParts{};
    const std::uint64_t size = source.size();
    Element contentInfo;
    if (!der::readHeader(source, 0, size, contentInfo) || contentInfo.tag != kSequence)
        return false;

    Children outer(source, contentInfo, size);
    Element element;
    std::uint64_t end = 0;
    std::vector<unsigned char> oid;
    if (!outer.next(kOid, element, end) || !der::readBytes(source, element.start, end, oid) ||
        oid != kSignedDataOid)
        return false;
    Element wrapper;
    if (!outer.enter(kExplicit0, wrapper))
        return false;
    Children inWrapper(source, wrapper, outer.limit());
    Element signedData;
    if (!inWrapper.enter(kSequence, signedData))
        return false;

    Children fields(source, signedData, inWrapper.limit());
    const std::uint64_t headStart = fields.position();
    Element version, digestAlgorithms, encapsulated;
    std::uint64_t headEnd = 0;
    if (!fields.next(kInteger, version, end) || !fields.next(kSet, digestAlgorithms, headEnd) ||
        headEnd - headStart > kLargestStructure ||
        !der::readBytes(source, headStart, headEnd, parts.head))
        return false;
    if (!fields.enter(kSequence, encapsulated))
        return false;

    Children inEncapsulated(source, encapsulated, fields.limit());
    Element contentType;
    if (!inEncapsulated.next(kOid, contentType, end) || end - contentType.start > 1024 ||
        !der::readBytes(source, contentType.start, end, parts.contentType))
        return false;
    if (!inEncapsulated.atEnd()) {
        Element explicitContent;
        if (!inEncapsulated.enter(kExplicit0, explicitContent))
            return false;
        Children inExplicit(source, explicitContent, inEncapsulated.limit());
        Element content;
        if (!inExplicit.peek(content))
            return false;
        parts.embedded = true;
        parts.contentElement = content.start;
        parts.contentLimit = inExplicit.limit();
        std::uint64_t length = 0;
        std::uint64_t contentEnd = 0;
        const RegionVisitor count = [&length](std::uint64_t, std::uint64_t piece) {
            length += piece;
            return true;
        };
        if (!walkContent(source, parts.contentElement, parts.contentLimit, count, 0, contentEnd) ||
            !inExplicit.passTo(contentEnd) || !inEncapsulated.leave(inExplicit))
            return false;
        parts.contentLength = length;
    }
    if (!fields.leave(inEncapsulated))
        return false;

    // certificates, CRLs and signerInfos: everything up to the end of the
    // SignedData, checked element by element.
    const std::uint64_t tailStart = fields.position();
    while (!fields.atEnd()) {
        Element next;
        if (!fields.peek(next) || !fields.next(next.tag, next, end))
            return false;
    }
    const std::uint64_t tailEnd = fields.position();
    if (tailEnd - tailStart > kLargestStructure ||
        !der::readBytes(source, tailStart, tailEnd, parts.tail))
        return false;
    // Nothing may follow the SignedData; after the ContentInfo, padding only.
    if (!inWrapper.leave(fields) || !outer.leave(inWrapper) || !outer.atEnd() ||
        !der::onlyPaddingFrom(source, outer.parentEnd()))
        return false;
    parts.trailingPadding = size - outer.parentEnd();
    return true;
}

RegionWalk contentRegions(const der::ByteSource& source, const SignedDataParts& parts)
{
    return [&source, parts](const RegionVisitor& visit) {
        std::uint64_t end = 0;
        return !parts.embedded ||
               walkContent(source, parts.contentElement, parts.contentLimit, visit, 0, end);
    };
}

std::vector<unsigned char> encodeWithoutContent(const SignedDataParts& parts)
{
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
    const std::uint64_t octets = octetHeader.size() + contentLength;
    const std::vector<unsigned char> explicitHeader = tagged(kExplicit0, octets);
    const std::uint64_t encapsulatedLength =
        parts.contentType.size() + explicitHeader.size() + octets;
    const std::vector<unsigned char> encapsulatedHeader = tagged(kSequence, encapsulatedLength);
    const std::uint64_t fieldsLength =
        parts.head.size() + encapsulatedHeader.size() + encapsulatedLength + parts.tail.size();
    const std::vector<unsigned char> signedDataHeader = tagged(kSequence, fieldsLength);
    const std::uint64_t signedDataLength = signedDataHeader.size() + fieldsLength;
    const std::vector<unsigned char> wrapperHeader = tagged(kExplicit0, signedDataLength);
    const std::uint64_t contentInfoLength =
        kSignedDataOid.size() + wrapperHeader.size() + signedDataLength;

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
