// Adding signers to signed files: ours, OpenSSL's streamed BER, base-64.
#include <optional>

#include <QtTest>

#include <openssl/cms.h>
#include <sys/stat.h>

#include "berwalk.h"
#include "cardlib/kvP11.h"
#include "signing/kvsign.h"
#include "signingbed.h"

class TestAddSigner : public QObject
{
    Q_OBJECT

private:
    std::optional<SigningBed> bed;
    QString content;

    // A signed file made by our engine with the 2048 key.
    QString signedByUs(const QString& name, bool detached)
    {
        const QString out = bed->path(name);
        QFile::remove(out);
        QByteArray inPath = content.toLocal8Bit(), outPath = out.toLocal8Bit();
        if (signFileSigningTime(QByteArray("firma").data(), inPath.data(), outPath.data(), detached,
                                nullptr) != 0)
            return {};
        return out;
    }

    // A signed file made by OpenSSL with the 2048 key, in the form asked.
    QString signedByOpenSsl(const QString& name, const QStringList& form)
    {
        const QString out = bed->path(name);
        const QStringList arguments = QStringList{"cms",     "-sign",
                                                  "-binary", "-nodetach",
                                                  "-in",     content,
                                                  "-signer", SigningBed::certPem("sign2048"),
                                                  "-inkey",  SigningBed::certs() + "/sign2048.key",
                                                  "-out",    out} +
                                      form;
        return runTool("openssl", arguments) == 0 ? out : QString();
    }

    // The DER under base-64 text, armour lines skipped.
    static QByteArray decodedText(const QByteArray& text)
    {
        QByteArray base64;
        for (const QByteArray& line : text.split('\n'))
            if (!line.startsWith("-----"))
                base64 += line.trimmed();
        return QByteArray::fromBase64(base64);
    }

    // `der` as base-64 text: lines of `width` characters (all on one line
    // for 0) ended by `eol`, under `armour` when given.
    static QByteArray asText(const QByteArray& der, int width, const QByteArray& eol,
                             const QByteArray& armour)
    {
        const QByteArray encoded = der.toBase64();
        QByteArray text;
        if (!armour.isEmpty())
            text += "-----BEGIN " + armour + "-----" + eol;
        for (int at = 0; at<encoded.size(); at += width> 0 ? width : encoded.size())
            text += encoded.mid(at, width > 0 ? width : -1) + eol;
        if (!armour.isEmpty())
            text += "-----END " + armour + "-----" + eol;
        return text;
    }

    static int signerCount(const QString& path)
    {
        QByteArray printed;
        runTool("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", path}, &printed);
        return int(printed.count("object: id-smime-aa-signingCertificateV2"));
    }

private slots:
    void initTestCase()
    {
        bed.emplace();
        if (bed->skipped())
            QSKIP(qPrintable(bed->problem()));
        QVERIFY2(bed->problem().isEmpty(), qPrintable(bed->problem()));
        content = bed->path("contenuto.bin");
        QByteArray bytes;
        for (int i = 0; i < 20000; ++i)
            bytes += char(i * 7 + (i >> 9));
        QVERIFY(writeFile(content, bytes));
    }
    void cleanupTestCase()
    {
        kvFinalize();
        bed.reset();
    }

    // Every signer of the new file verifies with both peers, and each
    // carries its four attributes.
    void addedSignerVerifies_data()
    {
        QTest::addColumn<bool>("detached");
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("attached, other key") << false << QByteArray("firma4096");
        QTest::newRow("detached, other key") << true << QByteArray("firma4096");
        // The certificate is in the file already: it is not added twice.
        QTest::newRow("attached, same key") << false << QByteArray("firma");
        QTest::newRow("detached, same key") << true << QByteArray("firma");
    }
    void addedSignerVerifies()
    {
        QFETCH(bool, detached);
        QFETCH(QByteArray, id);
        const QString path = signedByUs("add.p7m", detached);
        QVERIFY(!path.isEmpty());
        QByteArray pathBytes = path.toLocal8Bit(), contentBytes = content.toLocal8Bit();

        const int rv = detached
                           ? kvAddSignDetached(id.data(), pathBytes.data(), contentBytes.data())
                           : kvAddSignLite(id.data(), pathBytes.data());
        QCOMPARE(rv, 0);
        QCOMPARE(kvGetErrNum(), 0UL);
        QCOMPARE(signerCount(path), 2);
        const QString rejected = peersReject(path, detached ? content : QString());
        QVERIFY2(rejected.isEmpty(), qPrintable(rejected));
        // A third one, on top of the second.
        QCOMPARE(detached ? kvAddSignDetached(id.data(), pathBytes.data(), contentBytes.data())
                          : kvAddSign(id.data(), pathBytes.data()),
                 0);
        QCOMPARE(signerCount(path), 3);
        keepSignedFile(path, QString("three signers ") + QTest::currentDataTag());
        QVERIFY(peersReject(path, detached ? content : QString()).isEmpty());
    }

    // Files from elsewhere: OpenSSL's streamed BER (indefinite lengths,
    // content in pieces), base-64 with and without PEM armour. What we write
    // back is the file's bytes (decoded from base-64) with the new signer
    // spliced in: the first signer and the content as they were, the
    // indefinite lengths still indefinite, and every signer verifies.
    void foreignFormsKeepTheirBytes_data()
    {
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("DER") << QStringList{"-outform", "DER"} << false;
        QTest::newRow("streamed BER") << QStringList{"-outform", "DER", "-stream"} << true;
        QTest::newRow("PEM") << QStringList{"-outform", "PEM"} << false;
        QTest::newRow("PEM, streamed") << QStringList{"-outform", "PEM", "-stream"} << true;
    }
    void foreignFormsKeepTheirBytes()
    {
        QFETCH(QStringList, form);
        QFETCH(bool, streamed);
        QString path = signedByOpenSsl("foreign.p7m", form);
        QVERIFY(!path.isEmpty());
        keepSignedFile(path, QString("openssl ") + QTest::currentDataTag());
        QByteArray original = readFile(path);
        if (form.contains("PEM")) {
            QByteArray text;
            for (const QByteArray& line : original.split('\n'))
                if (!line.startsWith("-----"))
                    text += line;
            original = QByteArray::fromBase64(text);
        }
        const QList<QByteArray> signersBefore = signerEncodings(original);
        QCOMPARE(signersBefore.size(), 1);
        QByteArray pathBytes = path.toLocal8Bit();
        QCOMPARE(kvAddSignLite(QByteArray("firma4096").data(), pathBytes.data()), 0);

        // PEM stays PEM, under the same armour; DER stays DER.
        QByteArray written = readFile(path);
        if (form.contains("PEM")) {
            QVERIFY(written.startsWith("-----BEGIN CMS-----\n"));
            QVERIFY(written.endsWith("\n-----END CMS-----\n"));
            QByteArray text;
            for (const QByteArray& line : written.split('\n'))
                if (!line.startsWith("-----"))
                    text += line;
            written = QByteArray::fromBase64(text);
        }
        const QList<QByteArray> signersAfter = signerEncodings(written);
        QCOMPARE(signersAfter.size(), 2);
        QCOMPARE(signersAfter[0], signersBefore[0]);
        QCOMPARE(encapsulatedEncoding(written), encapsulatedEncoding(original));
        QCOMPARE(embeddedContent(written), readFile(content));
        QCOMPARE(written.left(2) == QByteArray::fromHex("3080"), streamed);
        const QString rejected = peersReject(path);
        QVERIFY2(rejected.isEmpty(), qPrintable(rejected));
    }

    // Plain base-64 of our own file, lines of 64 characters, stays so. The
    // decoded copy lives in a temporary file that is gone afterwards.
    void base64WithoutArmour()
    {
        QTemporaryDir temporary;
        const QByteArray previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        auto restore = qScopeGuard([&] { qputenv("TMPDIR", previousTmp); });
        const QString path = signedByUs("b64.p7m", false);
        QVERIFY(!path.isEmpty());
        QByteArray text;
        const QByteArray encoded = readFile(path).toBase64();
        for (int at = 0; at < encoded.size(); at += 64)
            text += encoded.mid(at, 64) + '\n';
        QVERIFY(writeFile(path, text));
        keepSignedFile(path, "base64");
        QByteArray pathBytes = path.toLocal8Bit();
        QCOMPARE(kvAddSignLite(QByteArray("firma4096").data(), pathBytes.data()), 0);
        QVERIFY(peersReject(path).isEmpty());
        const QList<QByteArray> lines = readFile(path).split('\n');
        QVERIFY(lines.size() > 2);
        for (int i = 0; i + 2 < lines.size(); ++i)
            QCOMPARE(lines[i].size(), 64);
        QVERIFY(lines.last().isEmpty());
        QCOMPARE(signerEncodings(decodedText(readFile(path))).size(), 2);
        QCOMPARE(QDir(temporary.path())
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                     .size(),
                 0);
    }

    // A base-64 file is written back as base 64 in its layout (armour, line
    // width, line ends), by add-signer and by countersign alike, the earlier
    // signer's bytes kept under it.
    void base64FormKept_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("eol");
        QTest::addColumn<QByteArray>("armour");
        QTest::addColumn<bool>("counterSign");
        QTest::newRow("bare, 64, LF") << 64 << QByteArray("\n") << QByteArray() << false;
        QTest::newRow("bare, 76, CRLF") << 76 << QByteArray("\r\n") << QByteArray() << false;
        QTest::newRow("one line") << 0 << QByteArray("\n") << QByteArray() << false;
        QTest::newRow("PKCS7 armour, CRLF")
            << 64 << QByteArray("\r\n") << QByteArray("PKCS7") << false;
        QTest::newRow("CMS armour, counter-signed")
            << 64 << QByteArray("\n") << QByteArray("CMS") << true;
    }
    void base64FormKept()
    {
        QFETCH(int, width);
        QFETCH(QByteArray, eol);
        QFETCH(QByteArray, armour);
        QFETCH(bool, counterSign);
        const QString path = signedByUs("form.p7m", false);
        QVERIFY(!path.isEmpty());
        const QByteArray der = readFile(path);
        QVERIFY(writeFile(path, asText(der, width, eol, armour)));
        QByteArray pathBytes = path.toLocal8Bit();
        if (counterSign) {
            QByteArray cert = readFile(SigningBed::certPem("sign4096"));
            QCOMPARE(kvAddCounterSignAt(cert.data(), int(cert.size()),
                                        QByteArray("firma4096").data(), pathBytes.data(), 0),
                     0);
        } else {
            QCOMPARE(kvAddSignLite(QByteArray("firma4096").data(), pathBytes.data()), 0);
        }
        const QByteArray written = readFile(path);
        const QByteArray decoded = decodedText(written);
        QCOMPARE(written, asText(decoded, width, eol, armour));
        const QList<QByteArray> before = signerEncodings(der);
        const QList<QByteArray> after = signerEncodings(decoded);
        QCOMPARE(after.size(), counterSign ? 1 : 2);
        if (!counterSign)
            QCOMPARE(after[0], before[0]);
        const QString rejected = peersReject(path);
        QVERIFY2(rejected.isEmpty(), qPrintable(rejected));
    }

    // The new file takes the place and the permissions of the old one, and
    // a symbolic link to it stays a link.
    void replacementKeepsPermissionsAndLinks()
    {
        const QString path = signedByUs("perm.p7m", false);
        QVERIFY(!path.isEmpty());
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        const QString link = bed->path("link.p7m");
        QFile::remove(link);
        QVERIFY(QFile::link(path, link));
        QByteArray linkBytes = link.toLocal8Bit();
        QCOMPARE(kvAddSignLite(QByteArray("firma4096").data(), linkBytes.data()), 0);

        QVERIFY(QFileInfo(link).isSymLink());
        struct stat info = {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(signerCount(path), 2);
        const QStringList leftovers =
            QDir(bed->path(".")).entryList(QDir::Hidden | QDir::Files).filter(".tmp");
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
    }
};

int runAddSignerTests(int argc, char** argv)
{
    TestAddSigner test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_addsigner.moc"
