/*
 * Plans additions to a signed file without touching it: each add method records an insertion at an
 * offset of the original file and lists the existing elements that will contain it. Those elements
 * get longer, so their headers have to be written anew, which finishPlan asks of the plan once the
 * changes are in. Presence checks look at the file as it was read, not at what is already planned.
 */
#include "writing/plannedchanges.h"

#include "reading/dertags.h"
#include "writing/derbuilder.h"

namespace kv::sign {

namespace {

using namespace der::tags;

// OBJECT IDENTIFIER 1.2.840.113549.1.9.6 (countersignature), whole element.
const std::vector<unsigned char> kCounterSignatureOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                      0xF7, 0x0D, 0x01, 0x09, 0x06};

// Content of 3 bytes under tag 0x31 comes out as 31 03 and those bytes.
std::vector<unsigned char> wrapped(unsigned char tag, const std::vector<unsigned char>& content)
{
    std::vector<unsigned char> bytes{tag};
    const std::vector<unsigned char> length = der::lengthOctets(content.size());
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

std::vector<unsigned char> joined(const std::vector<unsigned char>& first,
                                  const std::vector<unsigned char>& second)
{
    std::vector<unsigned char> bytes = first;
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

// The first element inside a constructed one (an AlgorithmIdentifier's or
// an Attribute's OBJECT IDENTIFIER), as bytes; empty when there is none.
std::vector<unsigned char> firstChildBytes(const der::ByteSource& source, const Span& parent)
{
    std::vector<Span> children;
    std::vector<unsigned char> bytes;
    // Bit 0x20 marks a constructed element: 0x30 has it, 0x06 does not and has no children to
    // read.
    if ((parent.tag & 0x20) == 0 || !childrenOf(source, parent, children) || children.empty() ||
        !der::readBytes(source, children[0].start, children[0].end, bytes))
        return {};
    return bytes;
}

std::vector<unsigned char> firstChildBytes(const std::vector<unsigned char>& element)
{
    const der::MemorySource source(element.data(), element.size());
    Span span;
    return spanAt(source, 0, element.size(), span) ? firstChildBytes(source, span)
                                                   : std::vector<unsigned char>{};
}

} // namespace

// Both arguments are kept by reference and must outlive this object. The three outermost elements
// are listed at once because every insertion falls inside them.
SignedSplice::SignedSplice(const der::ByteSource& source, const SignedLayout& layout)
    : source(source), layout(layout)
{
    grown = {layout.contentInfo, layout.wrapper, layout.signedData};
}

bool SignedSplice::addCertificate(const std::vector<unsigned char>& certDer)
{
    if (certDer.empty())
        return false;
    std::vector<unsigned char> bytes;
    for (const Span& cert : layout.certificateList) {
        if (!der::readBytes(source, cert.start, cert.end, bytes))
            return false;
        if (bytes == certDer)
            return true;
    }
    // At contentEnd the new bytes are still inside the element, so its own length grows. A newly
    // created field brings its header along and only its parents grow; as each call would create
    // one, a file without certificates takes a single addition.
    if (layout.certificates) {
        plan.insert(layout.certificates->contentEnd, certDer);
        grown.push_back(*layout.certificates);
    } else {
        // certificates [0] IMPLICIT comes right after the encapsulated content.
        plan.insert(layout.encapsulated.end, wrapped(kExplicit0, certDer));
    }
    return true;
}

bool SignedSplice::addDigestAlgorithm(const std::vector<unsigned char>& algorithm)
{
    const std::vector<unsigned char> oid = firstChildBytes(algorithm);
    if (oid.empty())
        return false;
    // The identifier alone decides: SHA-256 with NULL parameters and SHA-256 with none count as
    // the same. An entry that cannot be read gives empty bytes, which never match.
    for (const Span& present : layout.digestAlgorithmList)
        if (firstChildBytes(source, present) == oid)
            return true;
    plan.insert(layout.digestAlgorithms.contentEnd, algorithm);
    grown.push_back(layout.digestAlgorithms);
    return true;
}

std::size_t SignedSplice::addSigner(std::vector<unsigned char> signerInfo)
{
    grown.push_back(layout.signerInfos);
    // The result numbers the insertion within the plan; it is not a signer index for
    // addCounterSignature, which knows just the signers in the file.
    return plan.insert(layout.signerInfos.contentEnd, std::move(signerInfo));
}

bool SignedSplice::addCounterSignature(std::size_t index, const std::vector<unsigned char>& value)
{
    if (index >= layout.signers.size() || value.empty())
        return false;
    const Span& signer = layout.signers[index];
    std::vector<Span> fields;
    if (!childrenOf(source, signer, fields) || fields.empty())
        return false;
    grown.push_back(layout.signerInfos);
    grown.push_back(signer);
    // The unsigned attributes are the last field of a SignerInfo when present, so looking at the
    // last one is enough. For a value of 100 bytes the new field nests as A1 73, 30 71, the
    // 11-byte identifier, 31 64, then the value.
    if (fields.back().tag != kImplicit1) {
        const std::vector<unsigned char> attribute =
            wrapped(kSequence, joined(kCounterSignatureOid, wrapped(kSet, value)));
        plan.insert(signer.contentEnd, wrapped(kImplicit1, attribute));
        return true;
    }
    const Span& unsignedAttributes = fields.back();
    grown.push_back(unsignedAttributes);
    std::vector<Span> attributes;
    if (!childrenOf(source, unsignedAttributes, attributes))
        return false;
    for (const Span& attribute : attributes) {
        std::vector<Span> parts;
        if (attribute.tag != kSequence ||
            firstChildBytes(source, attribute) != kCounterSignatureOid)
            continue;
        // A countersignature attribute must be exactly an identifier and a SET; a malformed one
        // fails the call rather than gaining a second attribute beside it.
        if (!childrenOf(source, attribute, parts) || parts.size() != 2 || parts[1].tag != kSet)
            return false;
        // The value joins the existing SET, so the attribute and its SET grow along with the
        // signer and its unsigned attributes.
        plan.insert(parts[1].contentEnd, value);
        grown.push_back(attribute);
        grown.push_back(parts[1]);
        return true;
    }
    plan.insert(unsignedAttributes.contentEnd,
                wrapped(kSequence, joined(kCounterSignatureOid, wrapped(kSet, value))));
    return true;
}

SplicePlan& SignedSplice::finishPlan()
{
    // Call this once, after the last addition: elements listed later would not reach the plan. The
    // reference returned is to a member, so this object must outlive its use.
    plan.enclose(grown);
    return plan;
}

} // namespace kv::sign
