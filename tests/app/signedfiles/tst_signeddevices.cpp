// Files signed on real devices, opened in the window: on SoftHSM2 as the
// token "Marvok" (through the tests' PKCS#11 shim) and on the virtual CNS
// card through Debian's OpenSC, each signed by vakifirma; their holders'
// names and tax codes are the certificates' own. And an issuer that becomes
// "qualificata" once the trusted list naming it is imported.
#include <memory>

#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include "paths/vakipaths.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/dialogs/cns/cnsbed.h"
#include "windowbed.h"

namespace {

// initToken takes both PINs; writing the private key and the signing program take the second.
constexpr const char* kSoPin = "80604020";
constexpr const char* kPin = "31415926";

// Runs a program to its end, with `input` on its standard input, and returns its standard output
// followed by its standard error, so that a failed check can print both. A crash gives the exit
// code -1.
QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input,
               const QProcessEnvironment& environment, int* exitCode)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    // Ends the child's input once the data is written, so a program that reads to the end of it
    // does not wait for more.
    process.closeWriteChannel();
    process.waitForFinished(300000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

// Name (given name and surname) and tax code as the certificate holds them.
QPair<QString, QString> holderOf(const QString& certificate, const char* inform)
{
    QProcess openssl;
    // "sep_multiline" puts one field on a line and "sname" gives the short keys looked up below
    // (GN, SN, CN).
    openssl.start("openssl", {"x509", "-inform", inform, "-in", certificate, "-noout", "-subject",
                              "-nameopt", "sep_multiline,utf8,sname"});
    openssl.waitForFinished(30000);
    QMap<QString, QString> fields;
    for (const QString& line : QString::fromUtf8(openssl.readAllStandardOutput()).split('\n')) {
        // Splits at the first '=', so a value may hold others; lines without a key are skipped.
        const int equals = line.indexOf('=');
        if (equals > 0)
            fields.insert(line.left(equals).trimmed(), line.mid(equals + 1));
    }
    QString tax = fields.value("serialNumber");
    // "TINIT-BNCGLI85B41F205X" loses its six leading characters; another form loses what precedes
    // its colon. Without a colon indexOf gives -1, and mid(0) keeps the whole value.
    tax = tax.startsWith("TINIT-") ? tax.mid(6) : tax.mid(tax.indexOf(':') + 1);
    if (fields.contains("GN"))
        return {fields.value("GN") + " " + fields.value("SN"), tax};
    // A CNS authentication certificate: "SURNAME/NAME/TAX CODE/CARD" as its
    // common name.
    const QStringList parts = fields.value("CN").split('/');
    // "ROSSI/MARIO/..." becomes "MARIO ROSSI"; value() gives an empty string where a part is
    // missing.
    return {parts.value(1) + " " + parts.value(0), tax};
}

// The one signer's row of the file opened in a fresh window.
TreeRow signerRow(WindowBed& bed, const QString& file, bool* ok)
{
    // A new window for each call reads the user's folder as it is now, so a change of the trusted
    // list between two calls shows in the second.
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    *ok = bed.openAndWait(window, {file});
    // Two rows are expected: the file's, then its signer's. With a second signer or a
    // counter-signature `ok` turns false.
    const QList<TreeRow> rows = bed.rows(window);
    *ok = *ok && rows.size() == 2;
    // value() gives a default row when there is none, so callers check `ok` before they index the
    // columns.
    return rows.value(1);
}

} // namespace

class SignedDevicesTest : public QObject
{
    Q_OBJECT

private slots:
    void softHsmSignedFile();
    // QtTest runs the "_data" slot first and then the test of the same name once for each row.
    void openscCardSignedFile_data();
    void openscCardSignedFile();
    void trustedListImportMakesQualified();
};

// Puts key and certificate on a token, signs a file with the vakifirma program, and compares the
// window's row with what openssl reads from the same certificate. Columns used here: 0 the name, 1
// the outcome, 2 the tax code, 6 the issuer's standing.
void SignedDevicesTest::softHsmSignedFile()
{
    WindowBed bed;
    SoftHsmToken hsm;
    ShimConfig shim;
    if (!hsm.isAvailable())
        QSKIP(qPrintable(hsm.missing()));
    QVERIFY2(hsm.initToken("Marvok", kSoPin, kPin), qPrintable(hsm.lastError()));
    // giulia's tax code is in the current "TINIT-" form.
    QVERIFY(
        hsm.writeCertificate("Marvok", readAll(bed.fixture("giulia.der")), "6669726d61", "giulia"));
    // The same id as the certificate's, so that the key is found with it.
    QVERIFY(hsm.writePrivateKey("Marvok", kPin, bed.fixture("giulia.key"), "6669726d61", "giulia"));
    QSettings(bed.home.vakiFolder() + "/vaki.ini", QSettings::IniFormat)
        .setValue("Settings/reader", "Marvok");
    const QString input = bed.work("delibera.txt");
    QVERIFY(QFile::copy(bed.fixture("content.txt"), input));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in the child's copy of the environment, not in the test's own, so that the loader looks
    // in the shim's folder; a value inherited from the system is replaced.
    environment.insert("LD_LIBRARY_PATH", P11SHIM_DIR);
    int status = -1;
    // "--pin-fd 0" has the PIN read from standard input, so it does not appear among the
    // arguments.
    const QByteArray said = run(VAKIFIRMA_PROGRAM, {"sign", "--pin-fd", "0", input},
                                QByteArray(kPin) + "\n", environment, &status);
    QVERIFY2(status == 0, said.constData());

    bool ok = false;
    const TreeRow row = signerRow(bed, input + ".p7m", &ok);
    QVERIFY(ok);
    const auto holder = holderOf(bed.fixture("giulia.pem"), "PEM");
    QCOMPARE(row.columns[0], holder.first);
    QCOMPARE(row.columns[2], holder.second);
    // The code written out guards holderOf as well: a parsing slip there cannot pass by agreeing
    // with the window.
    QCOMPARE(row.columns[2], QString("BNCGLI85B41F205X"));
    QCOMPARE(row.columns[1], QString("Firma valida"));
    QCOMPARE(row.columns[6], QString("qualificata"));
}

void SignedDevicesTest::openscCardSignedFile_data()
{
    QTest::addColumn<bool>("twoPins");
    QTest::addColumn<QStringList>("keyOptions");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("certificate");
    // The first row names its key by id; the second passes no key option and leaves the choice to
    // the program. Each expects the certificate of its own key file on the card.
    QTest::newRow("authentication key, one PIN")
        << false << QStringList{"--id", "hex:01"} << cnsbed::pin << "cns0.der";
    QTest::newRow("signature key, second PIN")
        << true << QStringList() << cnsbed::signaturePin << "cns1.der";
}

void SignedDevicesTest::openscCardSignedFile()
{
    QFETCH(bool, twoPins);
    QFETCH(QStringList, keyOptions);
    QFETCH(QByteArray, secret);
    QFETCH(QString, certificate);
    const QString why = cnsbed::missing();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    cnsbed::Cards cards;
    QString error;
    QVERIFY2(cards.make(2048, &error, twoPins), qPrintable(error));
    cnsbed::Card card(cards.freshCopy(2048, twoPins));
    QVERIFY2(card.insert(&error), qPrintable(error));

    WindowBed bed;
    cnsbed::useShippedTable(VakiPaths(bed.home.vakiFolder(), QString()));
    const QString input = bed.work("modulo.txt");
    QVERIFY(QFile::copy(bed.fixture("content.txt"), input));
    int status = -1;
    const QByteArray said = run(
        VAKIFIRMA_PROGRAM, QStringList{"sign", "--pin-fd", "0"} + keyOptions + QStringList{input},
        secret + "\n", QProcessEnvironment::systemEnvironment(), &status);
    QVERIFY2(status == 0, said.constData());

    // The card's authority is not on the list yet: valid, issuer not trusted.
    bool ok = false;
    // The same signed file is opened twice, before and after its authority joins the list; what
    // changes between the two rows comes from the list alone.
    TreeRow row = signerRow(bed, input + ".p7m", &ok);
    QVERIFY(ok);
    const auto holder = holderOf(card.folder() + "/" + certificate, "DER");
    // Makes sure openssl's output was really parsed, since two empty names would also compare
    // equal. An Italian tax code has 16 characters.
    QVERIFY2(holder.first == "MARIO ROSSI" && holder.second.size() == 16,
             qPrintable(holder.first + " " + holder.second));
    QCOMPARE(row.columns[0], holder.first);
    QCOMPARE(row.columns[2], holder.second);
    QCOMPARE(row.columns[1], QString("Firma valida, emittente non fidato"));
    QCOMPARE(row.columns[6], QString());

    QFile list(bed.home.vakiFolder() + "/caCertsList");
    // Append keeps the authorities already listed.
    QVERIFY(list.open(QIODevice::Append));
    list.write(readAll(card.folder() + "/ca.pem"));
    // Closing writes the buffered text out before the next window reads the list.
    list.close();
    row = signerRow(bed, input + ".p7m", &ok);
    QVERIFY(ok);
    QCOMPARE(row.columns[1], QString("Firma valida"));
    QCOMPARE(row.columns[6], QString("qualificata"));
}

// vaki-trustlist imports a signed list into the user's folder: the issuer of
// a file signed under a listed authority turns "qualificata", and the
// status line names the list.
void SignedDevicesTest::trustedListImportMakesQualified()
{
    WindowBed bed;
    const QString lists = bed.work("liste");
    int status = -1;
    // The script fills the folder with what the rest of the test uses: the signed file, the list,
    // its signer's certificate and the file signer's own.
    QByteArray said = run(TRUSTLIST_SCRIPT, {lists}, QByteArray(),
                          QProcessEnvironment::systemEnvironment(), &status);
    QVERIFY2(status == 0, said.constData());
    const QString file = lists + "/signed-firmatario.p7m";

    bool ok = false;
    TreeRow row = signerRow(bed, file, &ok);
    QVERIFY(ok);
    QCOMPARE(row.columns[1], QString("Firma valida, emittente non fidato"));
    QCOMPARE(row.columns[6], QString());

    // "--ca-dir" points the import at the bed's user folder, the one signerRow's windows read.
    said = run(
        TRUSTLIST_PROGRAM,
        {"--signer", lists + "/signer.pem", "--ca-dir", bed.home.vakiFolder(), lists + "/list.xml"},
        QByteArray(), QProcessEnvironment::systemEnvironment(), &status);
    QVERIFY2(status == 0, said.constData());
    row = signerRow(bed, file, &ok);
    QVERIFY(ok);
    QCOMPARE(row.columns[1], QString("Firma valida"));
    QCOMPARE(row.columns[6], QString("qualificata"));
    QCOMPARE(row.columns[0], holderOf(lists + "/firmatario.pem", "PEM").first);

    // The status line is read from a window built after the import, with no file opened.
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    const QString line = window.findChild<QLabel*>("trustListLabel")->text();
    QVERIFY2(line.startsWith("Elenco di fiducia: ") && !line.contains("una sola autorità"),
             qPrintable(line));
}

// Returns qExec's result, which is 0 when no test failed.
int runSignedDevicesTest(int argc, char** argv)
{
    SignedDevicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signeddevices.moc"
