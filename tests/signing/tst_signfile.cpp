// Signing files on the token, judged by OpenSSL's and GnuTLS's tools.
#include <optional>

#include <QtTest>

#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "cardlib/kvP11.h"
#include "signing/engine.h"
#include "signing/kvsign.h"
#include "signingbed.h"

namespace {

// The signer's attributes as `openssl cms -cmsout -print` names them.
const char* const kAttributes[] = {"contentType", "signingTime", "messageDigest",
                                   "id-smime-aa-signingCertificateV2"};

// Gives the 32 raw bytes, not hexadecimal text, ready to be placed in a DER octet string.
QByteArray sha256(const QByteArray& bytes)
{
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), hash);
    return QByteArray(reinterpret_cast<const char*>(hash), sizeof hash);
}

// Repeatable filler: the same count and seed give the same bytes, so a failing row can be run
// again unchanged. The top byte of the state is taken because the low bits of such a generator
// repeat after short periods. With seed 7 the first state is 7 * 1664525 + 1013904223 =
// 1025555898, whose top byte is 61.
QByteArray randomBytes(int count, quint32 seed)
{
    QByteArray bytes(count, '\0');
    quint32 state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace

// The tests share one bed, set up once, and the input path inside it. Each test writes its own
// input before signing, so none depends on the content another one left.
class TestSignFile : public QObject
{
    Q_OBJECT

private:
    std::optional<SigningBed> bed;

    // Overwrites the same file on each call, so only the latest content exists; an empty string
    // means the write failed.
    QString input(const QByteArray& content)
    {
        const QString path = bed->path("input.bin");
        return writeFile(path, content) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        bed.emplace();
        if (bed->skipped())
            QSKIP(qPrintable(bed->problem()));
        QVERIFY2(bed->problem().isEmpty(), qPrintable(bed->problem()));
    }
    void cleanupTestCase()
    {
        // The engine is finalized first, while the bed it worked with still exists.
        kvFinalize();
        bed.reset();
    }

    void signedFilesVerify_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<bool>("detached");
        QTest::addColumn<int>("size");
        // `id` is what the engine is asked to sign with, `cert` the certificate file expected back
        // for it; the two must be changed together.
        QTest::newRow("2048 attached") << QByteArray("firma") << "sign2048" << false << 5000;
        QTest::newRow("2048 detached") << QByteArray("firma") << "sign2048" << true << 5000;
        QTest::newRow("4096 attached") << QByteArray("firma4096") << "sign4096" << false << 5000;
        QTest::newRow("4096 detached") << QByteArray("firma4096") << "sign4096" << true << 5000;
        QTest::newRow("empty file attached") << QByteArray("firma") << "sign2048" << false << 0;
        QTest::newRow("empty file detached") << QByteArray("firma") << "sign2048" << true << 0;
        // Long content: four-byte lengths and more than one read block.
        QTest::newRow("3 MB attached") << QByteArray("firma") << "sign2048" << false << 3000001;
    }
    // Signs once, compares the certificate the engine handed out with the expected file, has the
    // outside tools judge the result, and then counts the attributes in OpenSSL's printout.
    void signedFilesVerify()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, cert);
        QFETCH(bool, detached);
        QFETCH(int, size);
        const QByteArray content = randomBytes(size, 7);
        const QString in = input(content);
        const QString out = bed->path("signed.p7m");
        // All rows write to the same name; without this a file from an earlier row could pass for
        // this row's result.
        QFile::remove(out);
        QByteArray inPath = in.toLocal8Bit(), outPath = out.toLocal8Bit();
        char pem[kvCertPemMax] = {};

        QCOMPARE(signFileSigningTime(id.data(), inPath.data(), outPath.data(), detached, pem), 0);
        QCOMPARE(kvGetErrNum(), 0UL);
        // The comparison covers the text up to the first zero byte, so the PEM must match the file
        // to its last line end.
        QCOMPARE(QByteArray(pem), readFile(SigningBed::certPem(cert)));

        keepSignedFile(out, QTest::currentDataTag());
        // A detached signature can only be checked with its content, so the input's path goes
        // along; for an attached one it stays empty. An empty answer means that no tool objected.
        const QString rejected = peersReject(out, detached ? in : QString(), size > 0);
        QVERIFY2(rejected.isEmpty(), qPrintable(rejected));

        // Each of the four attributes once.
        QByteArray printed;
        QCOMPARE(runTool("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", out},
                         &printed),
                 0);
        // Counting exactly one catches a missing attribute as well as a repeated one.
        for (const char* attribute : kAttributes)
            QVERIFY2(printed.count(QByteArray("object: ") + attribute) == 1, attribute);
    }

    // The signing certificate v2 names the signer's certificate: its hash,
    // issuer and serial, read back with OpenSSL's own ESS decoder.
    void signingCertificateNamesTheSigner_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("cert");
        QTest::newRow("2048") << QByteArray("firma") << "sign2048";
        QTest::newRow("4096") << QByteArray("firma4096") << "sign4096";
    }
    // Takes the attribute out of the signed file as raw DER and compares it with an encoding put
    // together here from the certificate file, so the engine's own encoder has no part in the
    // expected value.
    void signingCertificateNamesTheSigner()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, cert);
        const QString in = input("contenuto");
        const QString out = bed->path("ess.p7m");
        QByteArray inPath = in.toLocal8Bit(), outPath = out.toLocal8Bit();
        QCOMPARE(kvSignFile(id.data(), inPath.data(), outPath.data()), 0);

        const QByteArray der = readFile(out);
        // The decoder moves this pointer past what it read, so it is a separate variable and not
        // the array's own.
        const unsigned char* at = reinterpret_cast<const unsigned char*>(der.constData());
        std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
            d2i_CMS_ContentInfo(nullptr, &at, der.size()), CMS_ContentInfo_free);
        QVERIFY(cms);
        // Borrowed from `cms`, as are the attribute and its value below: they are not freed here
        // and are valid only while `cms` lives.
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
        QCOMPARE(CMS_signed_get_attr_count(signer), 4);
        // Starting from -1 searches from the first attribute. The second search starts after the
        // one found, and its -1 proves there is no duplicate.
        const int index =
            CMS_signed_get_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2, -1);
        QVERIFY(index >= 0);
        QCOMPARE(CMS_signed_get_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2, index),
                 -1);
        X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, index);
        QCOMPARE(X509_ATTRIBUTE_count(attribute), 1);
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
        QCOMPARE(value->type, V_ASN1_SEQUENCE);
        // For a sequence OpenSSL keeps the whole encoding, tag and length included, so these bytes
        // can be decoded again and compared as they are.
        const unsigned char* essAt = value->value.sequence->data;
        std::unique_ptr<ESS_SIGNING_CERT_V2, decltype(&ESS_SIGNING_CERT_V2_free)> ess(
            d2i_ESS_SIGNING_CERT_V2(nullptr, &essAt, value->value.sequence->length),
            ESS_SIGNING_CERT_V2_free);
        QVERIFY(ess);
        // OpenSSL 3.0 keeps the structure opaque; its DER is compared with
        // the one built here from the certificate by hand.
        const QByteArray certDer = readFile(SigningBed::certs() + "/" + cert + ".der");
        const unsigned char* certAt = reinterpret_cast<const unsigned char*>(certDer.constData());
        std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &certAt, certDer.size()),
                                                         X509_free);
        QVERIFY(x509);
        // Given a null pointer, the i2d functions allocate the buffer themselves; the bytes are
        // copied into the arrays before the buffers are freed.
        unsigned char* issuer = nullptr;
        const int issuerLength = i2d_X509_NAME(X509_get_issuer_name(x509.get()), &issuer);
        unsigned char* serial = nullptr;
        // This encoding already has its integer tag and length, which is why the serial goes into
        // the expected value without a tlv() around it.
        const int serialLength = i2d_ASN1_INTEGER(X509_get0_serialNumber(x509.get()), &serial);
        const QByteArray issuerDer(reinterpret_cast<char*>(issuer), issuerLength);
        const QByteArray serialDer(reinterpret_cast<char*>(serial), serialLength);
        OPENSSL_free(issuer);
        OPENSSL_free(serial);
        // Writes the shortest length form, as DER demands: 100 is the single byte 64, 200 becomes
        // 81 C8 and 300 becomes 82 01 2C (hexadecimal). Two length bytes reach up to 65535, ample
        // for one certificate's names.
        auto tlv = [](char tag, const QByteArray& content) {
            QByteArray out(1, tag);
            if (content.size() < 128) {
                out += char(content.size());
            } else if (content.size() < 256) {
                out += char(0x81);
                out += char(content.size());
            } else {
                out += char(0x82);
                out += char(content.size() >> 8);
                out += char(content.size() & 0xFF);
            }
            return out + content;
        };
        // From the outside in: the attribute value, its list of certificates, and one entry with
        // the hash, then issuer and serial. The issuer is wrapped as a directory name (A4) in a
        // list of general names. No hash algorithm appears, because SHA-256 is the default and DER
        // leaves defaults out.
        const QByteArray expected = tlv(
            0x30,
            tlv(0x30, tlv(0x30, tlv(0x04, sha256(certDer)) +
                                    tlv(0x30, tlv(0x30, tlv(char(0xA4), issuerDer)) + serialDer))));
        // Compared as hexadecimal text, so that a mismatch can be read in the log.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(value->value.sequence->data),
                            value->value.sequence->length)
                     .toHex(),
                 expected.toHex());
    }

    // The attached file is written with the lengths computed up front and the
    // content streamed; it must be exactly the DER OpenSSL gives for the same
    // structure in memory.
    void attachedIsOpenSslsDer_data()
    {
        // The sizes sit on both sides of the points where a DER length grows: 127 is written as
        // 7F, 128 as 81 80, 256 as 82 01 00 and 65536 as 83 01 00 00. Each step also moves the
        // lengths of the enclosing elements, which is where a length computed beforehand could go
        // wrong.
        QTest::addColumn<int>("size");
        // Up to contents of several read blocks.
        for (int size : {0, 1, 100, 127, 128, 255, 256, 65535, 65536, 200000, 2500000})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    // Decodes the engine's file with OpenSSL, checks the embedded content, encodes the structure
    // again and expects the same bytes.
    void attachedIsOpenSslsDer()
    {
        QFETCH(int, size);
        // The seed follows the size, so the rows do not simply share a common beginning.
        const QByteArray content = randomBytes(size, size + 1);
        const QString in = input(content);
        const QString out = bed->path("der.p7m");
        QByteArray inPath = in.toLocal8Bit(), outPath = out.toLocal8Bit();
        // The temporary array for the identifier lives until the whole call expression is done, so
        // its pointer is valid throughout signing.
        QCOMPARE(kvSignFile(QByteArray("firma").data(), inPath.data(), outPath.data()), 0);

        const QByteArray ours = readFile(out);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(ours.constData());
        std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
            d2i_CMS_ContentInfo(nullptr, &at, ours.size()), CMS_ContentInfo_free);
        QVERIFY(cms);
        // The decoder must have stopped exactly at the end of the file; bytes after the structure
        // would otherwise go unnoticed.
        QCOMPARE(at, reinterpret_cast<const unsigned char*>(ours.constData()) + ours.size());
        ASN1_OCTET_STRING** embedded = CMS_get0_content(cms.get());
        // For size 0 the octet string must still be present, only empty; a missing one would mean
        // a detached signature.
        QVERIFY(embedded != nullptr && *embedded != nullptr);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*embedded)),
                            ASN1_STRING_length(*embedded)),
                 content);
        unsigned char* again = nullptr;
        const int length = i2d_CMS_ContentInfo(cms.get(), &again);
        const QByteArray theirs(reinterpret_cast<char*>(again), length);
        OPENSSL_free(again);
        // Sizes go first, since two numbers say more in a failure than a bare mismatch; the
        // contents are then compared without printing up to megabytes of data.
        QCOMPARE(theirs.size(), ours.size());
        QVERIFY(theirs == ours);
    }

    // The progress hook sees the file go through, ending at its size.
    void progressReported()
    {
        const QByteArray content = randomBytes(2500000, 3);
        const QString in = input(content);
        const QString out = bed->path("progress.p7m");
        QByteArray inPath = in.toLocal8Bit(), outPath = out.toLocal8Bit();
        for (bool detached : {false, true}) {
            // Fresh for each form, so the reports of the attached pass cannot satisfy the checks
            // on the detached one.
            QList<quint64> seen;
            quint64 announced = 0;
            kvSetSignProgress([&](std::uint64_t done, std::uint64_t total) {
                seen.append(done);
                announced = total;
            });
            QCOMPARE(signFileSigningTime(QByteArray("firma").data(), inPath.data(), outPath.data(),
                                         detached, nullptr),
                     0);
            // The hook refers to this pass's locals, so it is taken out before the checks and
            // before the next pass makes its own.
            kvSetSignProgress({});
            QCOMPARE(announced, quint64(content.size()));
            // At least three reports show that progress comes along the way and not just once at
            // the end. The order check below allows equal neighbours but no step back.
            QVERIFY(seen.size() >= 3);
            QCOMPARE(seen.last(), quint64(content.size()));
            QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        }
    }

    // The output replaces an older file of that name; the input may be the
    // output itself.
    void outputReplacesAndMayBeTheInput()
    {
        const QString in = input("da firmare sul posto");
        QByteArray inPath = in.toLocal8Bit();
        // The same path is input and output: the content has to be read completely before the
        // signed file takes its place.
        QCOMPARE(kvSignFile(QByteArray("firma").data(), inPath.data(), inPath.data()), 0);
        const QString rejected = peersReject(in);
        QVERIFY2(rejected.isEmpty(), qPrintable(rejected));
        // Hidden files are included because a temporary name may begin with a dot; nothing with
        // ".tmp" in its name may remain beside the result.
        QCOMPARE(QDir(bed->path(".")).entryList(QDir::Hidden | QDir::Files).filter(".tmp").size(),
                 0);
    }

    // The C++ entry takes the program's own names as they are: a QString
    // with letters outside ASCII reaches the file system as Qt names files,
    // a path or a std::string byte for byte; a failure carries the code the
    // call left.
    void entryTakesTheProgramsNames_data()
    {
        // `kind` picks the overload to call, and `errNum` is both the expected code and, when 0,
        // the sign that the call must succeed.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("detached");
        QTest::addColumn<bool>("inputThere");
        QTest::addColumn<qulonglong>("errNum");
        QTest::newRow("QString, accented, embedded")
            << "QString" << QString::fromUtf8("contratto è già ø.bin") << false << true << 0ULL;
        QTest::newRow("QString, accented, detached")
            << "QString" << QString::fromUtf8("perché sì.bin") << true << true << 0ULL;
        QTest::newRow("path, blanks, detached")
            << "path" << QString("con  due spazi.bin") << true << true << 0ULL;
        QTest::newRow("std::string, embedded")
            << "string" << QString::fromUtf8("città.bin") << false << true << 0ULL;
        QTest::newRow("missing input") << "QString" << QString::fromUtf8("assente è.bin") << false
                                       << false << qulonglong(KVERR_OPEN_INPUT);
    }
    // Runs one overload for each row and checks that the result object, the error code and the
    // presence of the output tell the same story.
    void entryTakesTheProgramsNames()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, detached);
        QFETCH(bool, inputThere);
        QFETCH(qulonglong, errNum);
        const QString in = bed->path(name);
        // The suffix is added to the full name, so "città.bin" gives "città.bin.p7m".
        const QString out = in + (detached ? ".p7s" : ".p7m");
        // Both are removed first: the missing-input row needs the input absent, and the check for
        // the output below must see only what this call wrote.
        QFile::remove(in);
        QFile::remove(out);
        if (inputThere)
            QVERIFY(writeFile(in, randomBytes(3000, 11)));
        const auto form =
            detached ? kv::sign::SignatureForm::Detached : kv::sign::SignatureForm::Embedded;
        // toStdString() gives UTF-8, so accented letters reach these two overloads as several
        // bytes each.
        const std::string inUtf8 = in.toStdString(), outUtf8 = out.toStdString();
        kv::sign::EngineResult result;
        if (kind == "QString")
            result = kv::sign::signFile("firma", in, out, form);
        else if (kind == "path")
            result = kv::sign::signFile("firma", std::filesystem::path(inUtf8),
                                        std::filesystem::path(outUtf8), form);
        else
            result = kv::sign::signFile("firma", inUtf8, outUtf8, form);
        QCOMPARE(qulonglong(result.rv), errNum);
        QCOMPARE(result.ok(), errNum == 0);
        // A failed call must leave no output behind, not even an empty file.
        QCOMPARE(QFile::exists(out), errNum == 0);
        if (errNum == 0) {
            const QString rejected = peersReject(out, detached ? in : QString());
            QVERIFY2(rejected.isEmpty(), qPrintable(rejected));
        }
    }

    // kvGiveMeCert hands out the certificate of an identifier in either form.
    void giveMeCert()
    {
        char out[kvCertPemMax] = {};
        QByteArray id("firma4096");
        QByteArray pemFormat("PEM"), derFormat("DER");
        const QByteArray pem = readFile(SigningBed::certPem("sign4096"));
        // The return value is the certificate's length in bytes, the closing zero of the PEM text
        // not counted.
        QCOMPARE(kvGiveMeCert(pemFormat.data(), id.data(), out, sizeof out), int(pem.size()));
        QCOMPARE(QByteArray(out), pem);
        const QByteArray der = readFile(SigningBed::certs() + "/sign4096.der");
        QCOMPARE(kvGiveMeCert(derFormat.data(), id.data(), out, sizeof out), int(der.size()));
        // DER may contain zero bytes, so the length is given explicitly; the buffer still holds
        // the rest of the longer PEM text from the call before.
        QCOMPARE(QByteArray(out, der.size()), der);
        // Too small a buffer is refused, not overrun.
        QCOMPARE(kvGiveMeCert(derFormat.data(), id.data(), out, der.size() - 1), -1);
        // One byte less than needed is the closest case that must fail. The unknown identifier
        // below gives another code, which also shows that the error number is set anew by each
        // failure.
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_BUFFER_OVERFLOW));
        QByteArray unknown("nessuno");
        QCOMPARE(kvGiveMeCert(pemFormat.data(), unknown.data(), out, sizeof out), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_CKAID_NOT_FOUND));
    }
};

// The counterpart for this class of the function main() receives as VAKI_TEST_CLASS; any value
// other than 0 tells of failed tests.
int runSignFileTests(int argc, char** argv)
{
    TestSignFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signfile.moc"
