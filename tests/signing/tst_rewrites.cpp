// Rewrites keep every earlier signature: files in forms OpenSSL does not
// write (signed attributes out of DER order, indefinite lengths, SHA-384,
// signers sharing a certificate, no signing time) get a signer or a
// counter-signature, and every earlier SignerInfo and the content come out
// byte for byte.
#include <optional>

#include <QtTest>

#include "berwalk.h"
#include "cardlib/kvP11.h"
#include "signing/engine.h"
#include "signing/kvsign.h"
#include "signing/writing/derbuilder.h"
#include "signing/writing/spliceplan.h"
#include "signingbed.h"

namespace {

// The rewrite a test row asks change() for. The two counter-sign values stand for signer index 0
// and the last index, so on a file with a single signer they pick the same one.
enum class Change { AddSigner, CounterSignFirst, CounterSignLast };

} // namespace

// QtTest keeps column values in QVariant, so addColumn and QFETCH need the type declared. The
// macro specialises a Qt template and has to stand at global scope, before the first column of
// this type.
Q_DECLARE_METATYPE(Change)

class TestRewrites : public QObject
{
    Q_OBJECT

private:
    // Empty until initTestCase() builds it and emptied again in cleanupTestCase(), so the bed's
    // lifetime is that of the test run, not of the test object. Whatever calls fixture() needs it
    // filled; headersGrowWithInsertions() does without it.
    std::optional<SigningBed> bed;
    // Path of the content file initTestCase() writes. The fixtures are made from it, detached
    // checks are given it, and embedded content is compared with it, so tests must not change it;
    // one that needs other bytes writes its own copy.
    QString content;

    // A fixture file of this form; empty when the tool failed.
    QString fixture(const QString& form, bool detached, const QString& name)
    {
        const QString out = bed->path(name);
        // Rows reuse the same names, so the file an earlier row rewrote goes before the tool runs.
        // The result is not looked at because the first row has nothing to remove.
        QFile::remove(out);
        const QString certs = SigningBed::certs();
        // The tool takes its arguments by position: form, kind, content, output, then two pairs of
        // key and certificate, the 2048 pair first.
        const QStringList arguments{form,
                                    detached ? "detached" : "attached",
                                    content,
                                    out,
                                    certs + "/sign2048.key",
                                    SigningBed::certPem("sign2048"),
                                    certs + "/sign4096.key",
                                    SigningBed::certPem("sign4096")};
        QByteArray said;
        if (runTool(VAKI_CMSFIXTURE, arguments, &said) != 0) {
            // The tool's text goes through "%s" so that a percent sign in it is not read as a
            // format. Callers see the failure as an empty path.
            qWarning("%s", said.constData());
            return {};
        }
        return out;
    }

    // Makes one rewrite in place through the C functions and hands back their return value, 0 on
    // success. The signers count is read for CounterSignLast only, where 3 signers give index 2;
    // callers adding a signer may pass 0.
    int change(Change what, const QString& path, bool detached, int signers)
    {
        // The C functions take plain char pointers, so the strings are kept in local arrays that
        // can be written to and that outlive the call.
        QByteArray pathBytes = path.toLocal8Bit(), contentBytes = content.toLocal8Bit();
        QByteArray id("firma4096");
        QByteArray cert = readFile(SigningBed::certs() + "/sign4096.der");
        switch (what) {
        case Change::AddSigner:
            return detached ? kvAddSignDetached(id.data(), pathBytes.data(), contentBytes.data())
                            : kvAddSignLite(id.data(), pathBytes.data());
        case Change::CounterSignFirst:
        case Change::CounterSignLast:
            return kvAddCounterSignAt(cert.data(), cert.size(), id.data(), pathBytes.data(),
                                      what == Change::CounterSignFirst ? 0 : signers - 1);
        }
        return -1;
    }

    // The old bytes through the plan into a new file.
    static QByteArray spliced(const QByteArray& old, kv::sign::SplicePlan& plan)
    {
        QTemporaryFile input, output;
        // The input is written through Qt's buffer but read through its descriptor, so without the
        // flush the reader could find too few bytes. Each failure here ends in an empty array,
        // which can't equal the expected bytes, as those hold at least two headers and a sibling.
        if (!input.open() || !output.open() || input.write(old) != old.size() || !input.flush())
            return {};
        if (kv::sign::writeSpliced(
                input.handle(), old.size(), plan, nullptr, [] { return true; }, output.handle()) !=
            kv::sign::WriteOutcome::Done)
            return {};
        // The output was written through the descriptor, which shares its offset with this object,
        // so reading starts only after going back to the beginning.
        output.seek(0);
        return output.readAll();
    }

private slots:
    // Headers around an insertion grow with it, also from the short length
    // form to the long one and across a length byte; an indefinite length
    // stays as it is; what the insertion does not enclose is not touched.
    void headersGrowWithInsertions_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<bool>("indefiniteOuter");
        // The lengths sit next to the points where a header changes size. 127 + 1 turns the SET's
        // length from 7f into 81 80, 255 + 1 turns 81 ff into 82 01 00, and 65530 + 7 needs 83 01
        // 00 01. With 120, the SET and its sibling fill the outer element with 122 + 5 = 127
        // bytes, so inserting one byte lengthens the outer header while the SET's stays short.
        for (int length : {0, 120, 126, 127, 250, 255, 65530})
            for (int inserted : {1, 2, 7})
                for (bool indefinite : {false, true})
                    QTest::newRow(qPrintable(QString("%1 + %2%3")
                                                 .arg(length)
                                                 .arg(inserted)
                                                 .arg(indefinite ? ", outer indefinite" : "")))
                        << length << inserted << indefinite;
    }
    // The expected bytes are encoded afresh with the larger content, never derived from the plan,
    // so the splice must agree with the DER builder on every header byte.
    void headersGrowWithInsertions()
    {
        using namespace kv::der;
        QFETCH(int, length);
        QFETCH(int, inserted);
        QFETCH(bool, indefiniteOuter);
        const QByteArray content(length, 'c');
        const QByteArray added(inserted, 'n');
        const QByteArray after = QByteArray::fromHex("0403616263"); // a sibling after the SET
        auto bytes = [](const AdataPtr& r) {
            return QByteArray(reinterpret_cast<const char*>(r->data.get()), int(r->length));
        };
        auto raw = [](const QByteArray& b) {
            return create(reinterpret_cast<const unsigned char*>(b.constData()), b.size(),
                          b.size());
        };
        // Wraps the same inner bytes in either form: a sequence with a definite length, or 30 80,
        // the bytes and two zero bytes that end it. In the second form the header says nothing
        // about the size, so old and expected start alike.
        auto outer = [&](const QByteArray& inner) {
            return indefiniteOuter ? QByteArray::fromHex("3080") + inner + QByteArray(2, '\0')
                                   : bytes(sequence(raw(inner)));
        };
        const QByteArray setBefore = bytes(set(raw(content)));
        const QByteArray old = outer(setBefore + after);
        const QByteArray expected = outer(bytes(set(raw(content + added))) + after);

        const kv::der::MemorySource source(reinterpret_cast<const unsigned char*>(old.constData()),
                                           old.size());
        kv::sign::Span outerSpan, setSpan;
        QVERIFY(kv::sign::spanAt(source, 0, old.size(), outerSpan));
        std::vector<kv::sign::Span> children;
        QVERIFY(kv::sign::childrenOf(source, outerSpan, children));
        // The SET and the sibling. In the indefinite form the two closing zero bytes must not be
        // counted as a third child.
        QCOMPARE(children.size(), std::size_t(2));
        setSpan = children[0];
        kv::sign::SplicePlan plan;
        // The insertion point is an offset in the old bytes, just behind the SET's last content
        // byte. With length 120 and a definite outer element, that is 2 + 2 + 120 = 124; with
        // length 0 it falls directly behind the SET's header.
        plan.insert(setSpan.contentEnd, std::vector<unsigned char>(added.begin(), added.end()));
        // Both headers have to be named, because growth in the inner one counts in the outer one.
        // For 127 + 1 the SET gains a content byte and a length byte, so the outer length goes
        // from 134 to 136. Leaving out a span would keep its old length.
        plan.enclose({outerSpan, setSpan});
        QCOMPARE(spliced(old, plan).toHex(), expected.toHex());
    }

    void initTestCase()
    {
        bed.emplace();
        // Asked before the check on problem(), since a skipped bed gives its reason there too; the
        // other way round a skip would be reported as a failure.
        if (bed->skipped())
            QSKIP(qPrintable(bed->problem()));
        QVERIFY2(bed->problem().isEmpty(), qPrintable(bed->problem()));
        content = bed->path("contenuto.bin");
        QByteArray bytes;
        // More than 65535 bytes, so the content's definite length takes three bytes. The shifted
        // term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is 2.
        for (int i = 0; i < 70000; ++i)
            bytes += char(i * 13 + (i >> 7));
        QVERIFY(writeFile(content, bytes));
    }
    void cleanupTestCase()
    {
        // The switch belongs to the whole process, so it is put back for tests that run later in
        // the same program. The library is finalized while the bed still exists; keep that order.
        kvAllowUncheckedContent(false);
        kvFinalize();
        bed.reset();
    }

    void earlierSignersKept_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("detached");
        QTest::addColumn<Change>("what");
        const QStringList forms{"unordered", "ber", "sha384", "sharedcert", "notime", "badcounter"};
        const QList<QPair<Change, QString>> changes{{Change::AddSigner, "add-signer"},
                                                    {Change::CounterSignFirst, "countersign 1"},
                                                    {Change::CounterSignLast, "countersign last"}};
        // Six forms, attached and detached, with three changes each, give 36 rows. The row's name
        // also goes into the name under which the rewritten file is kept.
        for (const QString& form : forms)
            for (bool detached : {false, true})
                for (const auto& [what, name] : changes)
                    QTest::newRow(qPrintable(
                        QString("%1 %2 %3").arg(form, detached ? "detached" : "attached", name)))
                        << form << detached << what;
    }
    void earlierSignersKept()
    {
        QFETCH(QString, form);
        QFETCH(bool, detached);
        QFETCH(Change, what);
        const QString path = fixture(form, detached, "fixture.p7m");
        QVERIFY(!path.isEmpty());
        const QByteArray before = readFile(path);
        const QList<QByteArray> signersBefore = signerEncodings(before);
        QVERIFY(!signersBefore.isEmpty());
        // The fixture has to pass the other verifiers before it is rewritten, so that a rejection
        // at the end can be laid to the rewrite. An empty answer means that nobody rejected it.
        const QString beforeRejected = peersReject(path, detached ? content : QString(), false);
        QVERIFY2(beforeRejected.isEmpty(), qPrintable(beforeRejected));

        QCOMPARE(change(what, path, detached, signersBefore.size()), 0);
        QCOMPARE(kvGetErrNum(), 0UL);
        const QByteArray after = readFile(path);
        const QList<QByteArray> signersAfter = signerEncodings(after);
        keepSignedFile(path, QString("rewritten ") + QTest::currentDataTag());

        if (what == Change::AddSigner) {
            QCOMPARE(signersAfter.size(), signersBefore.size() + 1);
            QCOMPARE(signersAfter.mid(0, signersBefore.size()), signersBefore);
        } else {
            // The counter-signed signer keeps every field its signature
            // covers; it only gains unsigned attributes.
            const int chosen = what == Change::CounterSignFirst ? 0 : signersBefore.size() - 1;
            QCOMPARE(signersAfter.size(), signersBefore.size());
            for (int i = 0; i < signersBefore.size(); ++i)
                if (i != chosen)
                    QCOMPARE(signersAfter[i], signersBefore[i]);
            const QList<QByteArray> fieldsBefore = signerFields(signersBefore[chosen]);
            const QList<QByteArray> fieldsAfter = signerFields(signersAfter[chosen]);
            // The six fields are version, signer identifier, digest algorithm, signed attributes,
            // signature algorithm and signature. The unsigned attributes come seventh and are left
            // out of the comparison, so a signer that already had some may gain another.
            QCOMPARE(fieldsAfter.mid(0, 6), fieldsBefore.mid(0, 6));
            QCOMPARE(fieldsAfter.size(), 7);
            // countersignature, 1.2.840.113549.1.9.6
            QVERIFY(fieldsAfter[6].contains(QByteArray::fromHex("06092a864886f70d010906")));
        }
        // The content element as it was read, pieces and all.
        QCOMPARE(encapsulatedEncoding(after), encapsulatedEncoding(before));
        // The comparison above would also hold if both files lacked the same bytes, so embedded
        // content is compared with the file it came from as well.
        if (!detached)
            QCOMPARE(embeddedContent(after), readFile(content));
        const QString rejected = peersReject(path, detached ? content : QString(), false);
        QVERIFY2(rejected.isEmpty(), qPrintable(rejected));
    }

    // Order is kept over repeated rewrites: new signers go last, and
    // counter-signing one signer moves none.
    void orderKeptOverRewrites()
    {
        const QString path = fixture("sharedcert", false, "order.p7m");
        QVERIFY(!path.isEmpty());
        QList<QByteArray> expected = signerEncodings(readFile(path));
        for (int round = 0; round < 3; ++round) {
            // The same key signs each round, so the signers can't be told apart by certificate and
            // only their place in the list shows the order.
            QCOMPARE(change(Change::AddSigner, path, false, 0), 0);
            const QList<QByteArray> now = signerEncodings(readFile(path));
            QCOMPARE(now.size(), expected.size() + 1);
            QCOMPARE(now.mid(0, expected.size()), expected);
            // The signer just added becomes one of those the next round must keep.
            expected = now;
        }
        QCOMPARE(change(Change::CounterSignFirst, path, false, expected.size()), 0);
        const QList<QByteArray> now = signerEncodings(readFile(path));
        // Signer 0 gained an attribute and is left out. Comparing the whole rest also shows that
        // no signer was added or lost.
        QCOMPARE(now.mid(1), expected.mid(1));
        QVERIFY(peersReject(path, QString(), false).isEmpty());
    }

    // Two signers of one certificate: by index the second is counter-signed;
    // by certificate the first match in the file's order.
    void counterSignSharedCertificate()
    {
        for (bool byIndex : {true, false}) {
            // Made anew for each pass, since the first pass counter-signs the file and the second
            // needs both signers as they were.
            const QString path = fixture("sharedcert", false, "shared.p7m");
            QVERIFY(!path.isEmpty());
            const QList<QByteArray> before = signerEncodings(readFile(path));
            QCOMPARE(before.size(), 2);
            QByteArray pathBytes = path.toLocal8Bit();
            QByteArray cert = readFile(SigningBed::certs() + "/sign4096.der");
            QByteArray target = readFile(SigningBed::certPem("sign2048"));
            // The unnamed arrays live until the end of the full expression, so their pointers hold
            // for the call but must not be kept beyond it.
            QCOMPARE(byIndex
                         ? kvAddCounterSignAt(cert.data(), cert.size(),
                                              QByteArray("firma4096").data(), pathBytes.data(), 1)
                         : kvAddCounterSignLite(cert.data(), cert.size(),
                                                QByteArray("firma4096").data(), pathBytes.data(),
                                                target.data()),
                     0);
            const QList<QByteArray> after = signerEncodings(readFile(path));
            // By index, signer 1 is chosen and signer 0 must stay the same; by certificate the
            // first match, signer 0, is chosen and signer 1 must stay. The chosen one is therefore
            // 1 - kept, and its seventh field is the unsigned attributes.
            const int kept = byIndex ? 0 : 1;
            QCOMPARE(after[kept], before[kept]);
            QCOMPARE(signerFields(after[1 - kept]).size(), 7);
        }
        // No signer at that index: refused, the file untouched.
        const QString path = fixture("sharedcert", false, "shared.p7m");
        const QByteArray before = readFile(path);
        QByteArray pathBytes = path.toLocal8Bit();
        QByteArray cert = readFile(SigningBed::certs() + "/sign4096.der");
        // The file has two signers, so 2 is the first index past the end and -1 lies below the
        // range.
        for (int index : {2, -1}) {
            QCOMPARE(kvAddCounterSignAt(cert.data(), cert.size(), QByteArray("firma4096").data(),
                                        pathBytes.data(), index),
                     -1);
            QVERIFY(kvGetErrNum() != 0);
            QCOMPARE(readFile(path), before);
        }
    }

    // What the new signer needs and the file lacks is added beside what is
    // there: the certificates field where there was none, SHA-256 among the
    // digest algorithms; what is there stays as it was.
    void missingPiecesAdded_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("certificatesBefore");
        QTest::addColumn<int>("algorithmsBefore");
        QTest::newRow("no certificates") << "nocerts" << 0 << 1;
        // The one algorithm there is not SHA-256, so the rewritten file must list the old one
        // first and SHA-256 after it.
        QTest::newRow("no SHA-256") << "sha384only" << 1 << 1;
        QTest::newRow("certificate and SHA-256 there already") << "unordered" << 1 << 1;
    }
    void missingPiecesAdded()
    {
        QFETCH(QString, form);
        QFETCH(int, certificatesBefore);
        QFETCH(int, algorithmsBefore);
        const QString path = fixture(form, false, "pieces.p7m");
        QVERIFY(!path.isEmpty());
        const QByteArray before = readFile(path);
        QCOMPARE(certificateEncodings(before).size(), certificatesBefore);
        QCOMPARE(digestAlgorithmEncodings(before).size(), algorithmsBefore);
        // The key of the signer already there: its certificate is not
        // added twice.
        QByteArray pathBytes = path.toLocal8Bit();
        QCOMPARE(kvAddSignLite(QByteArray("firma").data(), pathBytes.data()), 0);
        const QByteArray after = readFile(path);

        const QList<QByteArray> certificates = certificateEncodings(after);
        // One certificate is expected in every row: added where there was none, and not repeated
        // where it was there already.
        QCOMPARE(certificates, QList<QByteArray>{readFile(SigningBed::certs() + "/sign2048.der")});
        const QList<QByteArray> algorithms = digestAlgorithmEncodings(after);
        QCOMPARE(algorithms.mid(0, algorithmsBefore), digestAlgorithmEncodings(before));
        const QByteArray sha256Oid = QByteArray::fromHex("0609608648016503040201");
        // Exactly one covers both mistakes: SHA-256 not added where it was missing, and added
        // again where it was present.
        QCOMPARE(std::count_if(algorithms.begin(), algorithms.end(),
                               [&](const QByteArray& a) { return a.contains(sha256Oid); }),
                 1);
        QCOMPARE(signerEncodings(after).mid(0, 1), signerEncodings(before));
        QByteArray said;
        QVERIFY2(runTool("openssl",
                         {"cms", "-verify", "-binary", "-inform", "DER", "-in", path, "-CAfile",
                          SigningBed::caPem(), "-certfile", SigningBed::certPem("sign2048"), "-out",
                          "/dev/null"},
                         &said) == 0,
                 said.constData());
    }

    // A detached file gets a signer only over the content its signers
    // signed.
    void detachedContentChecked_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("wrongContent");
        QTest::addColumn<bool>("allowUnchecked");
        QTest::addColumn<qulonglong>("errNum");
        QTest::newRow("other content")
            << "unordered" << true << false << qulonglong(KVERR_CONTENT_MISMATCH);
        // One SHA-256 signer is enough to tell; even when allowed.
        QTest::newRow("other content, SHA-256 and SHA-384 signers, allowed")
            << "sha384" << true << true << qulonglong(KVERR_CONTENT_MISMATCH);
        // The stored digest equals the content's in its first half: the
        // whole digest is compared, not a prefix of it.
        QTest::newRow("digest differing in its second half only")
            << "halfdigest" << false << false << qulonglong(KVERR_CONTENT_MISMATCH);
        QTest::newRow("digest differing in its second half only, allowed")
            << "halfdigest" << false << true << qulonglong(KVERR_CONTENT_MISMATCH);
        // Without a SHA-256 signer there is nothing to compare the content with, which is an error
        // of its own and not a mismatch. The switch lifts this error only; the rows above show
        // that a mismatch is refused even with it on.
        QTest::newRow("no SHA-256 signer")
            << "sha384only" << false << false << qulonglong(KVERR_CONTENT_UNCHECKED);
        QTest::newRow("no SHA-256 signer, allowed") << "sha384only" << false << true << 0ULL;
        QTest::newRow("right content") << "sha384" << false << false << 0ULL;
    }
    void detachedContentChecked()
    {
        QFETCH(QString, form);
        QFETCH(bool, wrongContent);
        QFETCH(bool, allowUnchecked);
        QFETCH(qulonglong, errNum);
        const QString path = fixture(form, true, "detached.p7s");
        QVERIFY(!path.isEmpty());
        QString given = content;
        if (wrongContent) {
            given = bed->path("altro.bin");
            QByteArray other = readFile(content);
            // One bit differs and the length stays the same: byte 100 goes from 20 to 21. Only the
            // digest can tell the two files apart.
            other[100] = char(other[100] ^ 1);
            QVERIFY(writeFile(given, other));
        }
        const QByteArray before = readFile(path);
        // Listed after the other content is written, so that file does not count as something the
        // refused call left behind. Hidden files are included because a leftover temporary file
        // may be one.
        const QStringList filesBefore =
            QDir(bed->path(".")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QByteArray pathBytes = path.toLocal8Bit(), givenBytes = given.toLocal8Bit();
        kvAllowUncheckedContent(allowUnchecked);
        const int rv =
            kvAddSignDetached(QByteArray("firma").data(), pathBytes.data(), givenBytes.data());
        // Switched off before the first check, because a failing check returns at once and would
        // leave it on for the following rows. The error number is read afterwards, so switching
        // must not change it.
        kvAllowUncheckedContent(false);
        QCOMPARE(qulonglong(kvGetErrNum()), errNum);
        if (errNum != 0) {
            QCOMPARE(rv, -1);
            QCOMPARE(readFile(path), before);
            QCOMPARE(
                QDir(bed->path(".")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                filesBefore);
        } else {
            QCOMPARE(rv, 0);
            QCOMPARE(signerEncodings(readFile(path)).mid(0, signerEncodings(before).size()),
                     signerEncodings(before));
            QVERIFY(peersReject(path, content, false).isEmpty());
        }
    }

    // Through the C++ entry the choice about unchecked content holds for the
    // call that is given it: the process-wide switch is off again after it,
    // for the C functions too.
    void uncheckedContentAllowedForOneCall()
    {
        // Two files of the same form: the first takes the allowed signature, the second stays
        // unsigned by us and must be refused twice.
        const QString first = fixture("sha384only", true, "primo.p7s");
        const QString second = fixture("sha384only", true, "secondo.p7s");
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        const kv::sign::EngineResult allowed =
            kv::sign::addSignature("firma", first, content, kv::sign::UncheckedContent::Allowed);
        QCOMPARE(allowed.rv, 0UL);
        QVERIFY(allowed.ok());
        QVERIFY(peersReject(first, content, false).isEmpty());

        const QByteArray before = readFile(second);
        QByteArray secondBytes = second.toLocal8Bit(), contentBytes = content.toLocal8Bit();
        // Had the call above left the switch on, this one would succeed and change the file.
        QCOMPARE(
            kvAddSignDetached(QByteArray("firma").data(), secondBytes.data(), contentBytes.data()),
            -1);
        QCOMPARE(qulonglong(kvGetErrNum()), qulonglong(KVERR_CONTENT_UNCHECKED));
        QCOMPARE(readFile(second), before);

        // Without the last argument the C++ entry refuses unchecked content, with the same error
        // number as the C function.
        const kv::sign::EngineResult refused = kv::sign::addSignature("firma", second, content);
        QCOMPARE(qulonglong(refused.rv), qulonglong(KVERR_CONTENT_UNCHECKED));
        QVERIFY(!refused.ok());
        QCOMPARE(readFile(second), before);
    }
};

// Returns what qExec returns, 0 when every test passed, so a caller running several test classes
// can combine the results.
int runRewriteTests(int argc, char** argv)
{
    TestRewrites test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rewrites.moc"
