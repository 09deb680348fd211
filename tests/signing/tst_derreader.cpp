// The DER reader on its own: headers and lengths at the edge of their parent
// and of the data, nesting, and the cost of a hostile file made of a great
// many tiny indefinite-length pieces, counted in reads of the file.
#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "signing/reading/derreader.h"
#include "signing/reading/signeddataparts.h"
#include "signing/reading/signedfilereader.h"
#include "signing/verification.h"
#include "signing/writing/cmswriter.h"
#include "signing/writing/derbuilder.h"
#include "trevel.h"

using kv::der::Element;
using kv::der::MemorySource;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes bytesOf(const QByteArray& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// QByteArray::fromHex skips characters that are not hex digits instead of failing, so a typo in a
// literal shortens the bytes without a sign.
Bytes hex(const char* text)
{
    return bytesOf(QByteArray::fromHex(text));
}

// The size is passed explicitly, so zero bytes, which these encodings are full of, do not end the
// text early.
QByteArray bytesAsText(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Rows of the tables carry their bytes as hex text.
QByteArray row(const char* text)
{
    return QByteArray::fromHex(text);
}

void append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// `levels` constructed elements of indefinite length, each inside the last.
QByteArray nested(int levels)
{
    // Two header octets open a level and two zero octets close it, so the result is 4 * levels
    // bytes long. nested(2) gives 30 80 30 80 00 00 00 00.
    return QByteArray::fromHex("3080").repeated(levels) + QByteArray(2 * levels, '\0');
}

// The signed data of `parts` with `content` embedded as one-byte OCTET
// STRINGs in a constructed one, every length indefinite: the shape that cost
// a walk of the subtree per level and a read per header.
Bytes inTinyPieces(const kv::sign::SignedDataParts& parts, const Bytes& content)
{
    // Six indefinite elements get opened on the way down to the content: these three, then
    // encapContentInfo, its [0] and the constructed string. The number of end-of-contents pairs
    // written below has to match.
    Bytes file = hex("3080"                   // ContentInfo
                     "06092a864886f70d010702" // signedData
                     "a080"                   // [0]
                     "3080");                 // SignedData
    // The parts go in exactly as they were encoded, so head, contentType and tail must hold whole
    // elements. Nothing around them needs adjusting, since no enclosing header states a length.
    append(file, parts.head);                 // version, digestAlgorithms
    append(file, hex("3080"));                // encapContentInfo
    append(file, parts.contentType);
    append(file, hex("a0802480")); // [0], the content in pieces
    // A content byte takes three bytes of file. A zero byte becomes 04 01 00 and cannot pass for
    // an end-of-contents, because a reader steps over it as the content of its string.
    for (const unsigned char byte : content)
        append(file, {0x04, 0x01, byte});
    // Three pairs of zeros, innermost element first. The tail must come after them, or it would be
    // read as part of the content.
    append(file, hex("000000000000")); // the content, [0], encapContentInfo
    append(file, parts.tail);          // certificates, signerInfos
    append(file, hex("000000000000")); // SignedData, [0], ContentInfo
    return file;
}

// The same around `pieces` made-up bytes, with no digest algorithm nor signer.
Bytes tinyPieces(int pieces, Bytes& content)
{
    // These parts are written by hand instead of taken from a real signature: version 1, an empty
    // set of digest algorithms, the data content type and an empty set of signers. That is enough
    // for the layout to be read, with nothing to verify.
    kv::sign::SignedDataParts parts;
    parts.head = hex("020101"
                     "3100");
    parts.contentType = hex("06092a864886f70d010701");
    parts.tail = hex("3100");
    content.clear();
    // Bytes step by 7 modulo 256, so piece 37 holds 259 - 256 = 3. As 7 is odd, 256 pieces pass
    // before the sequence repeats, and a lost or swapped piece changes the result.
    for (int i = 0; i < pieces; ++i)
        content.push_back(static_cast<unsigned char>(i * 7));
    return inTinyPieces(parts, content);
}

// A file that cannot be opened gives the same empty result as an empty file, so a caller has to
// check for that where it matters.
Bytes fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? bytesOf(file.readAll()) : Bytes();
}

// One element of definite length.
Bytes tlv(unsigned char tag, const Bytes& content)
{
    // Braces make a vector holding the tag. Parentheses would make one of `tag` zero bytes.
    Bytes element{tag};
    append(element, kv::der::lengthOctets(content.size()));
    append(element, content);
    return element;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    // Parts are joined in the order given, and an empty one adds nothing, which lets definite()
    // leave its optional extras out.
    Bytes all;
    for (const Bytes& part : parts)
        append(all, part);
    return all;
}

// A SignedData in definite lengths holding `content` in `pieces`, with
// `afterContent` inside the [0] after the content, `afterSignedData` inside
// the outer [0] after the SignedData and `afterFile` after the ContentInfo.
QByteArray definite(const Bytes& pieces, const Bytes& afterContent = {},
                    const Bytes& afterSignedData = {}, const Bytes& afterFile = {})
{
    // Definite lengths force building from the inside out: a header can be written once its
    // content is complete. `afterContent` is counted in the length of the [0], so the lengths stay
    // consistent and the extra element is the sole irregularity.
    const Bytes encapsulated = tlv(
        0x30, concat({hex("06092a864886f70d010701"), tlv(0xA0, concat({pieces, afterContent}))}));
    const Bytes signedData = tlv(0x30, concat({hex("020101"
                                                   "3100"),
                                               encapsulated, hex("3100")}));
    // `afterSignedData` is covered by the lengths of the outer [0] and the ContentInfo, while
    // `afterFile` lies outside every length and is plain trailing data.
    const Bytes file =
        concat({tlv(0x30, concat({hex("06092a864886f70d010702"),
                                  tlv(0xA0, concat({signedData, afterSignedData}))})),
                afterFile});
    return bytesAsText(file);
}

// The bytes in a file of their own, read through a FileSource.
struct FileOf
{
    // The source reads through this file's descriptor. Members are destroyed in reverse order, so
    // the source goes first, while the descriptor is still open. Keep this order.
    QTemporaryFile file;
    std::unique_ptr<kv::der::FileSource> source;

    // Any failure leaves `source` null instead of throwing, and a test must check it before use.
    // The flush matters: QTemporaryFile buffers its writes, and reads through the raw descriptor
    // would miss bytes still in that buffer.
    explicit FileOf(const Bytes& bytes)
    {
        if (!file.open() ||
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
                qint64(bytes.size()) ||
            !file.flush())
            return;
        source = std::make_unique<kv::der::FileSource>(file.handle(), bytes.size());
    }
};

// The read system calls this process has made so far, whatever made them;
// -1 when the system does not say.
qint64 processReads()
{
    // The kernel's count covers reads that bypass a FileSource and its own counter. Opening and
    // reading this file adds a few reads to the count, which the caller has to allow for.
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // A line looks like "syscr: 1234". Dropping the six characters of the label and trimming
    // leaves the number.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// What reading a file of `size` bytes once from start to end may cost.
std::uint64_t onePass(std::uint64_t size)
{
    // The division rounds down, so one of the 3 extra reads covers a last, partial block and the
    // rest leave a little slack. A file of ten blocks and one byte may cost 13 reads.
    return size / kv::der::FileSource::kBlockSize + 3;
}

} // namespace

class TestDerReader : public QObject
{
    Q_OBJECT

private slots:
    // The verifications here are about reading the file, not about
    // revocation.
    void initTestCase() { setCheckCRL(0); }
    void headers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("limit"); // -1: the whole data
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("contentStart");
        QTest::addColumn<int>("contentLength");
        QTest::addColumn<bool>("indefinite");

        QTest::newRow("zero length") << row("0400") << -1 << true << 2 << 0 << false;
        QTest::newRow("ends at the data's end")
            << row("0403aabbcc") << -1 << true << 2 << 3 << false;
        QTest::newRow("one byte past the data")
            << row("0404aabbcc") << -1 << false << 0 << 0 << false;
        QTest::newRow("ends at the parent's limit")
            << row("0402aabbcc") << 4 << true << 2 << 2 << false;
        QTest::newRow("one byte past the parent")
            << row("0402aabbcc") << 3 << false << 0 << 0 << false;
        QTest::newRow("long form") << row("048103aabbcc") << -1 << true << 3 << 3 << false;
        QTest::newRow("long form, two octets")
            << row("04820003aabbcc") << -1 << true << 4 << 3 << false;
        QTest::newRow("long form past the parent")
            << row("048103aabbcc") << 5 << false << 0 << 0 << false;
        QTest::newRow("length octets past the parent")
            << row("04820003aabbcc") << 3 << false << 0 << 0 << false;
        QTest::newRow("length octets missing") << row("0481") << -1 << false << 0 << 0 << false;
        QTest::newRow("nine length octets")
            << row("0489000000000000000001aa") << -1 << false << 0 << 0 << false;
        QTest::newRow("eight length octets, past the data")
            << row("04880100000000000000") << -1 << false << 0 << 0 << false;
        QTest::newRow("indefinite") << row("30800000") << -1 << true << 2 << 0 << true;
        QTest::newRow("indefinite primitive") << row("04800000") << -1 << false << 0 << 0 << false;
        QTest::newRow("multi-byte tag") << row("1f810100") << -1 << false << 0 << 0 << false;
        QTest::newRow("multi-byte constructed tag")
            << row("bf1f00") << -1 << false << 0 << 0 << false;
        QTest::newRow("tag alone") << row("30") << -1 << false << 0 << 0 << false;
        QTest::newRow("no room for a header") << row("3000") << 1 << false << 0 << 0 << false;
    }

    void headers()
    {
        QFETCH(QByteArray, text);
        const Bytes bytes = bytesOf(text);
        QFETCH(int, limit);
        QFETCH(bool, accepted);
        const MemorySource source(bytes.data(), bytes.size());
        const std::uint64_t end = limit < 0 ? bytes.size() : std::uint64_t(limit);
        Element element;
        QCOMPARE(kv::der::readHeader(source, 0, end, element), accepted);
        // A refused header promises nothing about `element`, so the remaining columns are not
        // compared.
        if (!accepted)
            return;
        QFETCH(int, contentStart);
        QFETCH(int, contentLength);
        QFETCH(bool, indefinite);
        QCOMPARE(element.start, std::uint64_t(0));
        // The tag is the whole first octet, class and constructed bits included: a SEQUENCE is
        // 0x30, not 0x10.
        QCOMPARE(element.tag, bytes[0]);
        QCOMPARE(element.contentStart, std::uint64_t(contentStart));
        QCOMPARE(element.contentLength, std::uint64_t(contentLength));
        QCOMPARE(element.indefinite, indefinite);
    }

    void headerAtAnOffset()
    {
        // A header is bounded by the limit given, not by the data.
        const Bytes bytes = hex("3005"
                                "0403aabbcc");
        const MemorySource source(bytes.data(), bytes.size());
        Element element;
        // The inner element starts at 2, its content at 4, and it ends at 4 + 3 = 7. Positions
        // count from the start of the source, not of the parent.
        QVERIFY(kv::der::readHeader(source, 2, 7, element));
        QCOMPARE(element.start, std::uint64_t(2));
        QCOMPARE(element.contentStart, std::uint64_t(4));
        QVERIFY(!kv::der::readHeader(source, 2, 6, element));
        // Start equal to the limit is an empty range: a walk that has reached its parent's end
        // finds no further header.
        QVERIFY(!kv::der::readHeader(source, 7, 7, element));
        // The outer element ends at 7 and would fit. It is the limit of 8, beyond the seven bytes
        // of data, that gets the call refused.
        QVERIFY(!kv::der::readHeader(source, 0, 8, element)); // past the data
    }

    void ends_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("end"); // -1: refused

        QTest::newRow("definite") << row("3003020105") << 5;
        QTest::newRow("definite, data beyond") << row("3003020105ffff") << 5;
        // The end found includes the closing zeros: 2 for the header, 3 for the integer and 2 for
        // the end-of-contents make 7.
        QTest::newRow("indefinite") << row("30800201050000") << 7;
        QTest::newRow("indefinite, empty") << row("30800000") << 4;
        QTest::newRow("indefinite in indefinite") << row("3080308000000000") << 8;
        QTest::newRow("definite in indefinite") << row("308030030201050000") << 9;
        QTest::newRow("end-of-contents missing") << row("3080020105") << -1;
        QTest::newRow("end-of-contents cut") << row("308002010500") << -1;
        // The integer claims five content bytes and three are left. Its length is what refuses it;
        // the two zeros at the end belong to the integer's content and must not be taken as an
        // end-of-contents.
        QTest::newRow("child past the data") << row("30800205050000") << -1;
        // The single pair of zeros closes the inner element, which leaves the outer one open at
        // the end of the data.
        QTest::newRow("inner end-of-contents missing") << row("308030800000") << -1;
        // The outermost element does not count as a level of nesting, so kDeepestNesting + 1
        // elements pass and one more is refused. At 4 bytes an element, the end is 4 times their
        // number.
        QTest::newRow("deepest nesting")
            << nested(kv::der::kDeepestNesting + 1) << 4 * (kv::der::kDeepestNesting + 1);
        QTest::newRow("one level deeper") << nested(kv::der::kDeepestNesting + 2) << -1;
    }

    void ends()
    {
        QFETCH(QByteArray, text);
        const Bytes bytes = bytesOf(text);
        QFETCH(int, end);
        const MemorySource source(bytes.data(), bytes.size());
        std::uint64_t found = 0;
        QCOMPARE(kv::der::elementEnd(source, 0, bytes.size(), found), end >= 0);
        if (end >= 0)
            QCOMPARE(found, std::uint64_t(end));
    }

    void endOfContentsAtTheLimit()
    {
        const Bytes bytes = hex("00000001");
        const MemorySource source(bytes.data(), bytes.size());
        // Both zeros must lie before the limit. With a limit of 1 the second is out of reach, at 2
        // the bytes are 00 01, and at 3 one byte is left.
        QVERIFY(kv::der::endOfContents(source, 0, 2));
        QVERIFY(!kv::der::endOfContents(source, 0, 1));
        QVERIFY(!kv::der::endOfContents(source, 2, 4));
        QVERIFY(!kv::der::endOfContents(source, 3, 4));
    }

    void fileReadsAsMemory_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");

        const int block = int(kv::der::FileSource::kBlockSize);
        // Three full blocks and five bytes, so that the last block is a partial one and the rows
        // can reach its end.
        const int size = 3 * block + 5;
        QTest::newRow("nothing") << 0 << 0 << true;
        // An empty read is accepted at the very end of the file, but not one byte further, as the
        // last row shows.
        QTest::newRow("nothing at the end") << size << 0 << true;
        QTest::newRow("a header") << 10 << 2 << true;
        QTest::newRow("across a block's edge") << block - 1 << 2 << true;
        // Starting three bytes before an edge, this read takes 3 bytes from the first block and
        // the other block - 3 from the second.
        QTest::newRow("a whole block") << block - 3 << block << true;
        QTest::newRow("the last bytes") << size - 3 << 3 << true;
        QTest::newRow("one byte past the end") << size - 3 << 4 << false;
        QTest::newRow("past the end") << size + 1 << 0 << false;
    }

    void fileReadsAsMemory()
    {
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(bool, accepted);
        Bytes bytes(3 * kv::der::FileSource::kBlockSize + 5);
        // The shifted term makes neighbouring runs of 256 bytes differ: byte 0 is 0 and byte 256
        // is 1, so data read 256 bytes off does not match.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
        FileOf file(bytes);
        QVERIFY(file.source);
        // Something else in the block first, so that the read at hand
        // meets the block as a walk would leave it.
        unsigned char first[2];
        QVERIFY(file.source->read(1, first, 2));
        // One byte more than is asked for, holding a marker. It is checked after refused reads
        // too, so a read that writes beyond `count` shows whether or not it succeeds.
        Bytes read(std::size_t(count) + 1, 0x5a);
        QCOMPARE(file.source->read(std::uint64_t(offset), read.data(), std::size_t(count)),
                 accepted);
        if (accepted)
            QVERIFY(std::equal(read.begin(), read.begin() + count, bytes.begin() + offset));
        QCOMPARE(int(read[std::size_t(count)]), 0x5a);
    }

    void layouts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("content");

        const Bytes three = hex("0403616263");
        const Bytes pieces = tlv(0x24, concat({hex("040161"), tlv(0x24, hex("04026263"))}));
        Bytes content;
        const Bytes indefinite = tinyPieces(3, content);
        QTest::newRow("one string") << definite(three) << true << QByteArray("abc");
        QTest::newRow("nested pieces") << definite(pieces) << true << QByteArray("abc");
        QTest::newRow("indefinite throughout")
            << bytesAsText(indefinite) << true << bytesAsText(content);
        QTest::newRow("something after the content")
            << definite(three, hex("0500")) << false << QByteArray();
        QTest::newRow("something after the SignedData")
            << definite(three, {}, hex("0500")) << false << QByteArray();
        // Zero bytes and line ends after the file are padding; anything
        // else there, even behind them, is not.
        QTest::newRow("a zero byte after the file")
            << definite(three, {}, {}, hex("00")) << true << QByteArray("abc");
        QTest::newRow("zeros and line ends after the indefinite file")
            << bytesAsText(concat({indefinite, hex("00000d0a0a00")})) << true
            << bytesAsText(content);
        QTest::newRow("a byte after the file")
            << definite(three, {}, {}, hex("20")) << false << QByteArray();
        QTest::newRow("a byte after the padding of the indefinite file")
            << bytesAsText(concat({indefinite, hex("000001")})) << false << QByteArray();
        QTest::newRow("the file's end-of-contents missing")
            << bytesAsText(Bytes(indefinite.begin(), indefinite.end() - 2)) << false
            << QByteArray();
        QTest::newRow("a piece that is no string")
            << definite(tlv(0x24, hex("020101"))) << false << QByteArray();
    }

    // The layout is read once, and every check of what surrounds the
    // content still holds.
    void layouts()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, content);
        const Bytes bytes = bytesOf(text);
        const MemorySource source(bytes.data(), bytes.size());
        kv::sign::SignedDataParts parts;
        QCOMPARE(kv::sign::readSignedData(source, parts), accepted);
        if (!accepted)
            return;
        QVERIFY(parts.embedded);
        QCOMPARE(parts.contentLength, std::uint64_t(content.size()));
        Bytes found;
        // contentRegions returns a walk, which is then called with a visitor. It reports offsets
        // and lengths in the source, not bytes, and the visitor returns true to go on. Joined in
        // the order visited, the regions must give the content.
        QVERIFY(
            kv::sign::contentRegions(source, parts)([&](std::uint64_t at, std::uint64_t length) {
                append(found, Bytes(bytes.begin() + long(at), bytes.begin() + long(at + length)));
                return true;
            }));
        QCOMPARE(bytesAsText(found), content);
    }

    void tinyPiecesVerify_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("valid");
        QTest::newRow("the signed content") << "content.txt" << true;
        QTest::newRow("another content") << "changed.txt" << false;
    }

    // A detached signature of the openssl command with its content embedded
    // in one-byte pieces: vakifirma's verification hashes what the pieces
    // hold, no more, no less.
    void tinyPiecesVerify()
    {
        // The signature's own parts are kept and just the content between them is added, so the
        // first row must verify and the second must fail on the digest alone.
        QFETCH(QString, content);
        QFETCH(bool, valid);
        const QString fixtures = VAKIFIRMA_FIXTURES;
        const Bytes detached = fileBytes(fixtures + "/detached.p7s");
        const MemorySource source(detached.data(), detached.size());
        kv::sign::SignedDataParts parts;
        QVERIFY(kv::sign::readSignedData(source, parts));
        QVERIFY(!parts.embedded);
        const Bytes contentBytes = fileBytes(fixtures + "/" + content);
        // Without this check a fixture that could not be read would be tested as an empty content.
        QVERIFY(!contentBytes.empty());
        const Bytes bytes = inTinyPieces(parts, contentBytes);

        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
                 qint64(bytes.size()));
        QVERIFY(file.flush());
        const kv::sign::TrustList trust((fixtures + "/trusted").toStdString());
        const kv::sign::Verification verification =
            kv::sign::verifySignedFile(file.fileName().toStdString(), std::nullopt, trust);
        // Holds for the changed content too: a digest that does not match is a result recorded on
        // the signer, not an error of the verification.
        QVERIFY2(verification.error.empty(), verification.error.c_str());
        QVERIFY(!verification.detached);
        QCOMPARE(int(verification.signers.size()), 1);
        QCOMPARE(verification.signers[0].digestValid, valid);
        QCOMPARE(verification.signers[0].valid(), valid);
    }

    // A content of many one-byte pieces under indefinite lengths is read
    // with a few passes over the file, each a read per block: the time it
    // takes grows with its size and nothing else.
    void tinyPiecesCostReadsPerBlock()
    {
        Bytes content;
        const Bytes bytes = tinyPieces(300000, content);
        FileOf file(bytes);
        QVERIFY(file.source);
        const kv::der::FileSource& source = *file.source;

        kv::sign::SignedDataParts parts;
        QVERIFY(kv::sign::readSignedData(source, parts));
        QVERIFY(parts.embedded);
        QCOMPARE(parts.contentLength, std::uint64_t(content.size()));
        QVERIFY2(source.systemReads() <= onePass(bytes.size()),
                 qPrintable(QString::number(source.systemReads())));

        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        QVERIFY(
            EVP_Digest(content.data(), content.size(), expected, &length, EVP_sha256(), nullptr));

        // Hashing the content walks the pieces once more; its data reads go
        // through a block of their own: two passes in all.
        const std::uint64_t before = source.systemReads();
        const qint64 processBefore = processReads();
        std::vector<unsigned char> digest;
        QVERIFY(kv::sign::hashContent(source.descriptor(), kv::sign::contentRegions(source, parts),
                                      parts.contentLength, digest) == kv::sign::StreamResult::Done);
        QVERIFY2(source.systemReads() - before <= onePass(bytes.size()),
                 qPrintable(QString::number(source.systemReads() - before)));
        if (processBefore >= 0) {
            // a few more for reading /proc itself
            const qint64 reads = processReads() - processBefore - 8;
            QVERIFY2(reads <= qint64(2 * onePass(bytes.size())),
                     qPrintable(QString::number(reads)));
        }
        QVERIFY(digest == Bytes(expected, expected + length));
    }

    // vakifirma's verification reads the same file the same way.
    void tinyPiecesVerifiedInOnePass()
    {
        Bytes content;
        const Bytes bytes = tinyPieces(200000, content);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
                 qint64(bytes.size()));
        QVERIFY(file.flush());
        const kv::sign::SignedFile signedFile =
            kv::sign::readSignedFile(file.fileName().toStdString());
        QVERIFY2(signedFile.ok(), signedFile.error.c_str());
        const kv::der::FileSource& source = *signedFile.file.input.source;
        // The source was created inside readSignedFile, so its counter covers everything read
        // through it since it was opened, not just the layout.
        QVERIFY(source.systemReads() <= onePass(bytes.size()));

        const std::uint64_t before = source.systemReads();
        // The BIO collects the copy in memory and is freed when the test ends, also when a check
        // fails and returns early.
        std::unique_ptr<BIO, decltype(&BIO_free)> sink(BIO_new(BIO_s_mem()), BIO_free);
        QVERIFY(sink);
        QVERIFY(kv::sign::copyEmbeddedContent(signedFile, sink.get()));
        QVERIFY2(source.systemReads() - before <= onePass(bytes.size()),
                 qPrintable(QString::number(source.systemReads() - before)));
        const char* copied = nullptr;
        // BIO_get_mem_data hands out a pointer into the BIO's own buffer, valid while `sink`
        // lives, so the bytes are compared before it goes.
        const long length = BIO_get_mem_data(sink.get(), &copied);
        QVERIFY(Bytes(copied, copied + length) == content);
    }
};

int runDerReaderTests(int argc, char** argv)
{
    TestDerReader test;
    // qExec returns 0 when all tests pass and a nonzero value otherwise. main passes it on as the
    // exit status, which is how a test runner sees a failure.
    return QTest::qExec(&test, argc, argv);
}

int main(int argc, char** argv)
{
    return runDerReaderTests(argc, argv);
}

#include "tst_derreader.moc"
