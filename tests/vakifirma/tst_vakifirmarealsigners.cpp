// add-signer and countersign on every attached signed file of other producers
// in realfiles/, with the token "Marvok" on a fresh SoftHSM2 token per file:
// the earlier signers kept byte for byte, the file kept in its form (binary,
// base 64 or PEM), and the result still verified by the openssl command and
// by vakifirma.
#include <QRegularExpression>
#include <QtTest>

#include "realfiles.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/signing/berwalk.h"
#include "tests/support/temphome.h"
#include "vakifirmarun.h"

namespace {

constexpr const char* kToken = "Marvok";
constexpr const char* kSoPin = "80604020";
constexpr const char* kPin = "31415926";
// The token stores this id as hex, while sign() passes --id the text form, "firma2"; the two must
// name the same bytes.
constexpr const char* kGiuliaId = "6669726d6132"; // "firma2"

// A SignerInfo's fields but its unsigned attributes, which a counter-signature
// extends.
QList<QByteArray> signedPart(const QByteArray& signerInfo)
{
    QList<QByteArray> fields = signerFields(signerInfo);
    // CMS tags unsignedAttrs as [1], which encodes as 0xA1. The signed attributes are [0], 0xA0,
    // and so stay in the comparison.
    fields.removeIf([](const QByteArray& field) { return field.startsWith('\xA1'); });
    return fields;
}

} // namespace

class TestVakifirmaRealSigners : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addsSignerAndCounterSignature_data();
    void addsSignerAndCounterSignature();

private:
    QProcessEnvironment environment() const;
    VakifirmaRun sign(const QStringList& arguments) const;
    void checkFormKept(const QByteArray& written, Form form) const;

    std::unique_ptr<TempHome> home;
    std::unique_ptr<SoftHsmToken> hsm;
    std::unique_ptr<ShimConfig> shim;
};

// QtTest runs this before each data row, so no row sees a token or settings left by an earlier
// one; cleanup() releases the three in reverse order.
void TestVakifirmaRealSigners::init()
{
    home = std::make_unique<TempHome>();
    hsm = std::make_unique<SoftHsmToken>();
    shim = std::make_unique<ShimConfig>();
    if (!hsm->isAvailable())
        QSKIP(qPrintable(hsm->missing()));
    QVERIFY2(hsm->initToken(kToken, kSoPin, kPin), qPrintable(hsm->lastError()));
    // Certificate and key share one id, which is how a PKCS#11 user pairs them. The && stops at
    // the first failed write, so lastError() belongs to it.
    QVERIFY2(hsm->writeCertificate(kToken, readAll(fixture("giulia.der")), kGiuliaId, "giulia") &&
                 hsm->writePrivateKey(kToken, kPin, fixture("giulia.key"), kGiuliaId, "giulia"),
             qPrintable(hsm->lastError()));
    QVERIFY(QDir().mkpath(home->vakiFolder()));
    QFile ini(home->vakiFolder() + "/vaki.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The reader is the token's label and has to match kToken. The file is closed when init()
    // returns, so the settings are on disk before vakifirma starts.
    ini.write("[Settings]\nreader=Marvok\n");
}

void TestVakifirmaRealSigners::cleanup()
{
    shim.reset();
    hsm.reset();
    home.reset();
}

QProcessEnvironment TestVakifirmaRealSigners::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited value instead of extending it. Only the runs made through sign() get
    // this environment.
    env.insert("LD_LIBRARY_PATH", P11SHIM_DIR);
    return env;
}

// Expects the command as the first argument, since the options go in right behind it:
// {"add-signer", "--force", path} becomes add-signer --pin-fd 0 --id firma2 --force path.
// Descriptor 0 is standard input, where the PIN arrives as one line.
VakifirmaRun TestVakifirmaRealSigners::sign(const QStringList& arguments) const
{
    QStringList all = arguments;
    all.insert(1, "--pin-fd");
    all.insert(2, "0");
    all.insert(3, "--id");
    all.insert(4, "firma2");
    return runVakifirma(all, QByteArray(kPin) + "\n", environment());
}

void TestVakifirmaRealSigners::checkFormKept(const QByteArray& written, Form form) const
{
    QVERIFY2(formOf(written) == form, formName(formOf(written)));
}

// Every file vakifirma reads whose content is inside it.
void TestVakifirmaRealSigners::addsSignerAndCounterSignature_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(realFiles().size()); ++i) {
        const RealFile& file = realFiles()[i];
        // The verdict comes from the exit code the table expects, without running anything. Files
        // whose signatures fail stay in, as they exercise the refusal and --force.
        const Verdict verdict = verdictOfExit(file.exitCode);
        if (file.content == nullptr && verdict != Verdict::Unreadable &&
            verdict != Verdict::NeedsContent)
            QTest::newRow(file.path) << i;
    }
}

void TestVakifirmaRealSigners::addsSignerAndCounterSignature()
{
    QFETCH(int, index);
    const RealFile& file = realFiles()[index];
    QTemporaryDir dir;
    // Both commands rewrite the file in place, so they work on a copy under its own name.
    const QString path = dir.filePath(QFileInfo(realFilePath(file.path)).fileName());
    QVERIFY(QFile::copy(realFilePath(file.path), path));
    const QByteArray original = readAll(path);
    const Form form = formOf(original);
    const QList<QByteArray> before = signerEncodings(binaryOf(original));
    const int count = int(before.size());
    // Signer 1 must exist for the countersign step and for before[0].
    QVERIFY(count > 0);

    VakifirmaRun run = sign({"add-signer", path});
    QVERIFY2(run.finished, describe(run));
    if (verdictOfExit(file.exitCode) == Verdict::Fails) {
        // A holder adding a signature would endorse a signature that is not
        // valid: refused, naming the signer, unless forced.
        QVERIFY2(run.exitCode != 0 &&
                     QString::fromUtf8(run.err).contains("firma 1", Qt::CaseInsensitive),
                 describe(run));
        if (run.exitCode != 0) {
            // A refusal must leave the file untouched; the forced run then starts from the
            // original, and count + 1 still holds.
            QCOMPARE(readAll(path), original);
            run = sign({"add-signer", "--force", path});
        }
    }
    QVERIFY2(run.exitCode == 0, describe(run));
    const QByteArray added = readAll(path);
    checkFormKept(added, form);
    const QList<QByteArray> afterAdd = signerEncodings(binaryOf(added));
    QCOMPARE(afterAdd.size(), count + 1);
    // The new signer goes last: with two signers before, entries 0 and 1 must be unchanged and
    // entry 2 is ours.
    QCOMPARE(afterAdd.mid(0, count), before);
    QCOMPARE(embeddedContent(binaryOf(added)), embeddedContent(binaryOf(original)));

    run = sign({"countersign", "--signer", "1", path});
    QVERIFY2(run.exitCode == 0, describe(run));
    const QByteArray counterSigned = readAll(path);
    checkFormKept(counterSigned, form);
    const QList<QByteArray> afterCounter = signerEncodings(binaryOf(counterSigned));
    QCOMPARE(afterCounter.size(), count + 1);
    // Signers are numbered from 1 on the command line and from 0 in these lists. All but the
    // first, the one just added included, must stay byte for byte; the first gains an unsigned
    // attribute, so only its other fields are compared.
    QCOMPARE(afterCounter.mid(1), afterAdd.mid(1));
    QCOMPARE(signedPart(afterCounter[0]), signedPart(before[0]));

    // Where openssl already rejected the original, its verdict on the result would say nothing
    // about our additions.
    if (file.openssl == Verdict::Verifies) {
        QByteArray peerSaid;
        QVERIFY2(opensslVerdict(path, QString(), &peerSaid) == Verdict::Verifies,
                 peerSaid.constData());
    }

    // The exit code also reflects the earlier signers and their issuers, so the report's lines on
    // our own signatures are checked instead.
    run = runVakifirma({"verify", "--no-revocation", "--ca-dir", fixture("trusted"), path});
    const QString report = QString::fromUtf8(run.out);
    QVERIFY2(report.contains(QString("Firme: %1\n").arg(count + 1)), describe(run));
    QVERIFY2(
        report.contains(QString("Firma %1: VALIDA\n  Firmatario: GIULIA BIANCHI\n").arg(count + 1)),
        describe(run));
    // Ours is the last counter-signature of the first signer.
    const QRegularExpression counter("\n  Controfirma 1\\.(\\d+): VALIDA\n    Firmatario: "
                                     "GIULIA BIANCHI\n");
    // The number is left open because the producer's file may already hold counter-signatures on
    // signer 1: after two of them, ours would be 1.3.
    QVERIFY2(report.contains(counter), describe(run));
}

QTEST_GUILESS_MAIN(TestVakifirmaRealSigners)
#include "tst_vakifirmarealsigners.moc"
