/*
 * Maps a signed file into Spans of offsets by descending from the outer ContentInfo to the
 * SignedData's fields and their lists. spanAt() measures one element, childrenOf() repeats it over
 * a parent's contents, and readLayout() checks tags and counts before going deeper. A layout is
 * meaningful only when readLayout() answers true, as it is filled in along the way.
 */
#include "reading/elementlayout.h"

#include "reading/dertags.h"

namespace kv::sign {

namespace {

using namespace der::tags;

// The children of a constructed element; a primitive one has none to give.
bool constructedChildren(const der::ByteSource& source, const Span& parent,
                         std::vector<Span>& children)
{
    return (parent.tag & 0x20) != 0 && childrenOf(source, parent, children);
}

} // namespace

bool spanAt(const der::ByteSource& source, std::uint64_t offset, std::uint64_t limit, Span& span)
{
    der::Element element;
    std::uint64_t end = 0;
    if (!der::readHeader(source, offset, limit, element) ||
        !der::elementEnd(source, offset, limit, end))
        return false;
    span.start = offset;
    span.contentStart = element.contentStart;
    span.end = end;
    // The two-byte end marker belongs to the element but not to its contents: 30 80 02 01 05 00 00
    // at 0 has contentEnd 5 and end 7.
    span.contentEnd = element.indefinite ? end - 2 : end;
    span.tag = element.tag;
    span.indefinite = element.indefinite;
    return true;
}

bool childrenOf(const der::ByteSource& source, const Span& parent, std::vector<Span>& children)
{
    children.clear();
    for (std::uint64_t at = parent.contentStart; at < parent.contentEnd;) {
        Span child;
        if (!spanAt(source, at, parent.contentEnd, child))
            return false;
        children.push_back(child);
        // An element is at least two bytes long and spanAt() keeps it within contentEnd, so the
        // loop advances and ends exactly there.
        at = child.end;
    }
    return true;
}

bool readLayout(const der::ByteSource& source, SignedLayout& layout)
{
    layout = SignedLayout{};
    std::vector<Span> outer, inWrapper, fields;
    std::vector<unsigned char> oid;
    // The order of the tests matters: outer is indexed only once its size is known to be 2.
    if (!spanAt(source, 0, source.size(), layout.contentInfo) ||
        layout.contentInfo.tag != kSequence ||
        !der::onlyPaddingFrom(source, layout.contentInfo.end) ||
        !constructedChildren(source, layout.contentInfo, outer) || outer.size() != 2 ||
        outer[0].tag != kOid || !der::readBytes(source, outer[0].start, outer[0].end, oid) ||
        oid != kSignedDataOid || outer[1].tag != kExplicit0)
        return false;
    layout.wrapper = outer[1];
    if (!constructedChildren(source, layout.wrapper, inWrapper) || inWrapper.size() != 1 ||
        inWrapper[0].tag != kSequence)
        return false;
    layout.signedData = inWrapper[0];
    // version, digestAlgorithms, encapContentInfo, [0] certificates,
    // [1] crls, signerInfos
    if (!constructedChildren(source, layout.signedData, fields) || fields.size() < 4 ||
        fields.size() > 6 || fields[0].tag != kInteger || fields[1].tag != kSet ||
        fields[2].tag != kSequence || fields.back().tag != kSet)
        return false;
    layout.digestAlgorithms = fields[1];
    layout.encapsulated = fields[2];
    layout.signerInfos = fields.back();
    // next counts the fields accounted for, and next + 1 < size keeps the last one for
    // signerInfos. With five fields and [0] at 3, next becomes 4 and 4 + 1 == 5 passes; six fields
    // with [1] at both 3 and 4 stop at 4 and are refused.
    std::size_t next = 3;
    if (next + 1 < fields.size() && fields[next].tag == kExplicit0)
        layout.certificates = fields[next++];
    if (next + 1 < fields.size() && fields[next].tag == kImplicit1)
        ++next;
    if (next + 1 != fields.size())
        return false;
    if (!childrenOf(source, layout.digestAlgorithms, layout.digestAlgorithmList) ||
        (layout.certificates &&
         !childrenOf(source, *layout.certificates, layout.certificateList)) ||
        !childrenOf(source, layout.signerInfos, layout.signers))
        return false;
    for (const Span& signer : layout.signers)
        if (signer.tag != kSequence)
            return false;
    return true;
}

} // namespace kv::sign
