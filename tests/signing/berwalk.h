// A small BER walker of the tests' own, apart from the engine's reader, to
// take signed files apart and compare what the engine kept.
#pragma once

#include <QByteArray>
#include <QList>

struct BerElement
{
    int start = 0;
    int contentStart = 0;
    int contentEnd = 0; // before the end-of-contents marker, if any
    int end = 0;
    unsigned char tag = 0;
};

// The element at `at`; false when the bytes are not one.
bool berElementAt(const QByteArray& bytes, int at, BerElement& element);
// The elements inside a constructed one.
QList<BerElement> berChildren(const QByteArray& bytes, const BerElement& parent);

// The encodings of the SignerInfos of a signed file, in the file's order;
// empty when the file is not one.
QList<QByteArray> signerEncodings(const QByteArray& file);
// The encodings of the digest algorithms and of the certificates of a
// signed file, in the file's order.
QList<QByteArray> digestAlgorithmEncodings(const QByteArray& file);
QList<QByteArray> certificateEncodings(const QByteArray& file);
// The encodings of the fields of one SignerInfo.
QList<QByteArray> signerFields(const QByteArray& signerInfo);
// The encapsulated content element as it is encoded (its type, and the
// content in whatever pieces it was written).
QByteArray encapsulatedEncoding(const QByteArray& file);
// The embedded content, its pieces joined; null when there is none.
QByteArray embeddedContent(const QByteArray& file);
