/*
 * Reads BER in place, as offsets into the caller's byte array, and copies bytes out only for
 * results. berElementAt measures one element, and berChildren repeats it across a parent's
 * content. The functions that take a whole file first go down to the SignedData fields, then pick
 * one by position. Malformed input gives an empty result, not an error, so a caller cannot tell it
 * from an absent field. Offsets hold only for the array they were read from.
 */
#include "berwalk.h"

namespace {

unsigned char byteAt(const QByteArray& bytes, int at)
{
    // Plain char may be signed; without the cast a byte such as 0x82 would become negative and
    // spoil the length arithmetic.
    return static_cast<unsigned char>(bytes.at(at));
}

// Takes the whole element: tag and length bytes, content, and the end-of-contents marker if there
// is one.
QByteArray encodingOf(const QByteArray& bytes, const BerElement& element)
{
    return bytes.mid(element.start, element.end - element.start);
}

// ContentInfo -> [0] -> SignedData's fields.
QList<BerElement> signedDataFields(const QByteArray& file)
{
    BerElement contentInfo;
    if (!berElementAt(file, 0, contentInfo))
        return {};
    const QList<BerElement> outer = berChildren(file, contentInfo);
    // The type and the [0] wrapper. Only the counts are checked here, not the tags or the type's
    // value.
    if (outer.size() != 2)
        return {};
    const QList<BerElement> wrapped = berChildren(file, outer[1]);
    return wrapped.size() == 1 ? berChildren(file, wrapped[0]) : QList<BerElement>{};
}

void collectContent(const QByteArray& file, const BerElement& element, QByteArray& content)
{
    // A primitive OCTET STRING holds bytes; a constructed one (0x24) holds further pieces, joined
    // in file order.
    if (element.tag == 0x04) {
        content += file.mid(element.contentStart, element.contentEnd - element.contentStart);
        return;
    }
    for (const BerElement& piece : berChildren(file, element))
        collectContent(file, piece, content);
}

} // namespace

bool berElementAt(const QByteArray& bytes, int at, BerElement& element)
{
    if (at < 0 || at + 2 > bytes.size())
        return false;
    element = BerElement{};
    element.start = at;
    element.tag = byteAt(bytes, at);
    const unsigned char first = byteAt(bytes, at + 1);
    int position = at + 2;
    if (first == 0x80) {
        // Children up to the end-of-contents marker.
        while (position + 2 <= bytes.size() &&
               !(bytes.at(position) == 0 && bytes.at(position + 1) == 0)) {
            BerElement child;
            if (!berElementAt(bytes, position, child))
                return false;
            position = child.end;
        }
        if (position + 2 > bytes.size())
            return false;
        element.contentStart = at + 2;
        element.contentEnd = position;
        element.end = position + 2;
        return true;
    }
    qint64 length = first;
    // The low seven bits count the length bytes that follow: 82 01 00 has two and gives 256. With
    // at most four, the 64-bit sum below cannot overflow.
    if (first > 0x80) {
        const int count = first & 0x7F;
        if (count > 4 || position + count > bytes.size())
            return false;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | byteAt(bytes, position + i);
        position += count;
    }
    if (position + length > bytes.size())
        return false;
    element.contentStart = position;
    element.contentEnd = element.end = position + int(length);
    return true;
}

QList<BerElement> berChildren(const QByteArray& bytes, const BerElement& parent)
{
    QList<BerElement> children;
    for (int at = parent.contentStart; at < parent.contentEnd;) {
        BerElement child;
        if (!berElementAt(bytes, at, child))
            return {};
        children << child;
        at = child.end;
    }
    return children;
}

QList<QByteArray> signerEncodings(const QByteArray& file)
{
    const QList<BerElement> fields = signedDataFields(file);
    // Version, digest algorithms, encapsulated content and signers are the least there can be.
    // Certificates and revocation lists are optional and come before the signers, which are
    // therefore taken as the last field.
    if (fields.size() < 4)
        return {};
    QList<QByteArray> signers;
    for (const BerElement& signer : berChildren(file, fields.last()))
        signers << encodingOf(file, signer);
    return signers;
}

QList<QByteArray> digestAlgorithmEncodings(const QByteArray& file)
{
    const QList<BerElement> fields = signedDataFields(file);
    QList<QByteArray> algorithms;
    if (fields.size() >= 4)
        for (const BerElement& algorithm : berChildren(file, fields[1]))
            algorithms << encodingOf(file, algorithm);
    return algorithms;
}

QList<QByteArray> certificateEncodings(const QByteArray& file)
{
    const QList<BerElement> fields = signedDataFields(file);
    QList<QByteArray> certificates;
    // The tag tells certificates from revocation lists, which take the same position when there
    // are no certificates.
    if (fields.size() >= 5 && fields[3].tag == 0xA0)
        for (const BerElement& certificate : berChildren(file, fields[3]))
            certificates << encodingOf(file, certificate);
    return certificates;
}

QList<QByteArray> signerFields(const QByteArray& signerInfo)
{
    BerElement signer;
    QList<QByteArray> fields;
    if (berElementAt(signerInfo, 0, signer))
        for (const BerElement& field : berChildren(signerInfo, signer))
            fields << encodingOf(signerInfo, field);
    return fields;
}

QByteArray encapsulatedEncoding(const QByteArray& file)
{
    const QList<BerElement> fields = signedDataFields(file);
    return fields.size() >= 4 ? encodingOf(file, fields[2]) : QByteArray();
}

QByteArray embeddedContent(const QByteArray& file)
{
    const QList<BerElement> fields = signedDataFields(file);
    if (fields.size() < 4)
        return {};
    const QList<BerElement> encapsulated = berChildren(file, fields[2]);
    // A detached signature has only the type here, and so gives null.
    if (encapsulated.size() != 2)
        return {};
    const QList<BerElement> explicitContent = berChildren(file, encapsulated[1]);
    if (explicitContent.size() != 1)
        return {};
    // Starts empty but not null, so that embedded content of zero length differs from none.
    QByteArray content("");
    collectContent(file, explicitContent[0], content);
    return content;
}
