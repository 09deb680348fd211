// vakifirma with a device: the token "Marvok" on SoftHSM2 through the PKCS#11
// shim. Choosing the reader and the key, reading the PIN, and the refusals
// that come before any signature; the PIN never shows in what the program
// says or logs.
#include <csignal>
#include <memory>

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include <openssl/cms.h>
#include <unistd.h>

#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/signing/berwalk.h"
#include "tests/support/temphome.h"
#include "vakifirmarun.h"

namespace {

// The same word is the label of the token and the reader name that the tests store or pass with
// --reader; the tests spell it out as "Marvok" there, so the two must change together.
constexpr const char* kToken = "Marvok";
// Needed just to initialise the token; no test logs in with it.
constexpr const char* kSoPin = "80604020";
// The tests search outputs and logs for this text, so it must be long enough not to turn up there
// by chance, and it must differ from the wrong PINs in use, 11112222 and 00000000.
constexpr const char* kPin = "31415926";
// CKA_IDs as text: the engine takes the identifier as a string.
constexpr const char* kMarioId = "6669726d61";    // "firma"
// The token receives the hex form and the command line the text: 66 69 72 6d 61 32 is "firma2" in
// ASCII. Changing one of these constants means changing the --id arguments and the expected
// messages too.
constexpr const char* kGiuliaId = "6669726d6132"; // "firma2"

// A fixture that cannot be opened gives an empty array instead of a test failure, so it shows up
// later, in what the caller does with the bytes.
QByteArray readFixture(const QString& name)
{
    // The file closes when the function returns, so nothing stays open while a child process works
    // on the same fixture.
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The openssl command's verdict on a file we wrote, against the tests'
// authority; `content` for a detached signature.
bool opensslVerifies(const QString& signedFile, const QString& content, QByteArray* errors)
{
    // The input is read as DER alone: a caller with a base-64 or PEM file has to decode it first.
    // -binary stops the command from converting line ends before it computes the digest, and the
    // content it extracts goes to /dev/null.
    QStringList arguments = {"cms",      "-verify", "-binary",         "-inform", "DER",      "-in",
                             signedFile, "-CAfile", fixture("ca.pem"), "-out",    "/dev/null"};
    // An attached signature carries its content, so an empty string here means that there is
    // nothing to add.
    if (!content.isEmpty())
        arguments << "-content" << content;
    QProcess openssl;
    openssl.start("openssl", arguments);
    // False when openssl could not be started or is still running after 60 seconds.
    const bool done = openssl.waitForFinished(60000);
    *errors = openssl.readAllStandardError();
    // The exit code has a meaning just after a normal exit, so the three conditions go together: a
    // crash or a timeout must not pass for a verdict.
    return done && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// Reads what the process shows until `text` is among it (true) or nothing
// more comes for a while (false).
bool waitForText(QProcess& process, QByteArray& seen, const QByteArray& text)
{
    // The 30 seconds start again with each piece that arrives; they are not a limit on the whole
    // wait. The search covers everything collected so far, so a text split between two reads is
    // still found, and one already in the buffer is found without waiting.
    while (!seen.contains(text) && process.waitForReadyRead(30000))
        seen += process.readAllStandardOutput();
    // The loop also ends when the wait gives up, so the outcome has to be looked up once more.
    // What was read stays in `seen` for the caller's later checks.
    return seen.contains(text);
}

// A file of the tests' fixture tool signed by mario (and giulia, for the
// forms with two keys); empty when the tool failed.
QString foreignSignedFile(const QString& form, bool detached, const QString& out)
{
    // The tool takes the form, the mode, the content and the output, then two pairs of key and
    // certificate. Both pairs are passed whatever the form.
    QProcess tool;
    tool.start(VAKI_CMSFIXTURE, {form, detached ? "detached" : "attached", fixture("content.txt"),
                                 out, fixture("mario.key"), fixture("mario.pem"),
                                 fixture("giulia.key"), fixture("giulia.pem")});
    // Returning the output path lets a caller use the result as the file's name and test for
    // failure with isEmpty().
    return tool.waitForFinished(60000) && tool.exitCode() == 0 ? out : QString();
}

// Takes a path where readFixture takes a fixture's name; an unreadable file gives an empty array
// here too.
QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// SHA-256 of a file, read in pieces (the files may be large).
QByteArray fileHash(const QString& path)
{
    // An empty result stands for a file that could not be opened or read to its end. addData pulls
    // the bytes from the device by itself, so a file of 200 MB never sits in memory whole.
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

// Everything in a folder, hidden files too.
QStringList entriesOf(const QString& folder)
{
    // Hidden is needed to see a temporary file whose name starts with a dot, and System to see
    // entries such as broken links. entryList sorts by name unless told otherwise, so two listings
    // of an unchanged folder compare equal.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Bytes the process has written so far, from /proc; -1 when unknown.
qint64 bytesWritten(qint64 pid)
{
    // The kernel counts in this file what the process has passed to its write calls, whether or
    // not it has reached the disk.
    QFile io(QString("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The wanted line reads like "wchar: 209715200"; the prefix is 7 characters long, so mid(7)
    // leaves the number.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar: "))
            return line.mid(7).toLongLong();
    return -1;
}

} // namespace

// Each test runs the real program as a child process and judges it from outside: exit code,
// messages, log, and what is left in the folder. The usual order is to store the reader, put
// certificates and keys on the token, set the shim if needed, then run. Signed files are checked
// by two peers, the openssl command and vakifirma's own verify.
class TestVakifirmaDevice : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and every data row, so no row sees the token,
    // the settings or the shim state of another.
    void init();
    void cleanup();

    // Qt Test finds the rows of a test by name: the slot with _data appended. Renaming one without
    // the other separates the test from its rows, and QFETCH then fails.
    void refusedBeforeTheSignature_data();
    void refusedBeforeTheSignature();
    void storedReaderIsUsed();
    void signsWhatOpensslVerifies_data();
    void signsWhatOpensslVerifies();
    void addsSignersAndCounterSignatures_data();
    void addsSignersAndCounterSignatures();
    void failedAddLeavesTheFileAlone();
    void rewritesKeepEarlierSigners_data();
    void rewritesKeepEarlierSigners();
    void addSignerChecksTheContent_data();
    void addSignerChecksTheContent();
    void addSignerRefusesSignaturesNotValid_data();
    void addSignerRefusesSignaturesNotValid();
    void addSignerKeepsTheForm_data();
    void addSignerKeepsTheForm();
    void engineRefusals_data();
    void engineRefusals();
    void keyOfAnotherCertificateIsRefused_data();
    void keyOfAnotherCertificateIsRefused();
    void signalLeavesNoTemporaryFile_data();
    void signalLeavesNoTemporaryFile();
    void verifyCatchesAChangedCounterSignature();
    void showsProgressOnATerminal();
    void asksThePinWithoutEcho_data();
    void asksThePinWithoutEcho();
    void pinStateAroundTheLogin_data();
    void pinStateAroundTheLogin();
    void asksBeforeTheFinalTry_data();
    void asksBeforeTheFinalTry();

private:
    void storeReader(const QByteArray& reader);
    bool addSigner(const QString& who, const char* idHex);
    QProcessEnvironment environment() const;

    // Held by pointer so that init can build new ones for each row and cleanup can choose the
    // order in which they go.
    std::unique_ptr<TempHome> home;
    std::unique_ptr<SoftHsmToken> hsm;
    std::unique_ptr<ShimConfig> shim;
};

// Leaves a token that has a label and PINs but no certificate or key, and no stored reader: each
// test adds what it needs. A row about an empty token therefore works by adding nothing.
void TestVakifirmaDevice::init()
{
    home = std::make_unique<TempHome>();
    hsm = std::make_unique<SoftHsmToken>();
    shim = std::make_unique<ShimConfig>();
    // Without SoftHSM2 the row is skipped, not failed, and the reason given is what the helper
    // found missing.
    if (!hsm->isAvailable())
        QSKIP(qPrintable(hsm->missing()));
    QVERIFY2(hsm->initToken(kToken, kSoPin, kPin), qPrintable(hsm->lastError()));
    // storeReader opens a file in this folder, and QFile does not create missing folders.
    QVERIFY(QDir().mkpath(home->vakiFolder()));
}

// The reverse of the order in init. reset() on an empty pointer does nothing, so this also holds
// when init stopped half-way.
void TestVakifirmaDevice::cleanup()
{
    shim.reset();
    hsm.reset();
    home.reset();
}

// Opening with WriteOnly truncates, so a second call replaces the reader stored before. A QVERIFY
// that fails here marks the test as failed but returns from this helper alone; the calling test
// goes on.
void TestVakifirmaDevice::storeReader(const QByteArray& reader)
{
    QFile ini(home->vakiFolder() + "/vaki.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nreader=" + reader + "\n");
}

// The certificate and the private key get the same CKA_ID, which is what ties them together on the
// token. `who` picks the fixtures, "mario" giving mario.der and mario.key, and is the label of
// both objects. If the certificate cannot be written the key is not tried, and the reason is in
// hsm->lastError().
bool TestVakifirmaDevice::addSigner(const QString& who, const char* idHex)
{
    return hsm->writeCertificate(kToken, readFixture(who + ".der"), idHex, who) &&
           hsm->writePrivateKey(kToken, kPin, fixture(who + ".key"), idHex, who);
}

// For runs that must reach the token: the child finds the PKCS#11 shim through the library path. A
// run with the plain system environment does not find it, which storedReaderIsUsed exploits.
QProcessEnvironment TestVakifirmaDevice::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert replaces a library path already set in the environment of the tests.
    env.insert("LD_LIBRARY_PATH", P11SHIM_DIR);
    return env;
}

// The exit codes tell the kinds of refusal apart: 5 for the reader or the device, 6 for the PIN, 7
// for the certificate.
void TestVakifirmaDevice::refusedBeforeTheSignature_data()
{
    QTest::addColumn<QStringList>("signers"); // who is on the token
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("stdinText"); // null: stdin closed at once
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // The newline ends the PIN like a typed line and is not part of it.
    const QByteArray pin = QByteArray(kPin) + "\n";
    const QStringList viaStdin = {"--pin-fd", "0"};
    QTest::newRow("no signature certificate")
        << QStringList{} << viaStdin << pin << 7
        << "Nessun certificato di firma (non ripudio) sul dispositivo";
    // The message splits at "|" into three pieces: the sentence and one line for each certificate.
    // Each piece is searched on its own, so the newline that ends one line may be the one that
    // starts the next. The newlines also make sure that nothing else stands on those lines.
    QTest::newRow("two signature certificates")
        << QStringList{"mario", "giulia"} << viaStdin << pin << 7
        << "Il dispositivo ha 2 certificati di firma: indicare quale usare con --id|\n  --id "
           "firma  ROSSI MARIO\n|\n  --id firma2  BIANCHI GIULIA\n";
    QTest::newRow("unknown identifier")
        << QStringList{"mario"} << (viaStdin + QStringList{"--id", "firma3"}) << pin << 7
        << "Nessun certificato con CKA_ID firma3 sul dispositivo";
    // The hex: form can name identifiers that are not printable text, such as the bytes 01 02; the
    // message must give it back in the form in which it was typed.
    QTest::newRow("unknown identifier in hex")
        << QStringList{"mario"} << (viaStdin + QStringList{"--id", "hex:0102"}) << pin << 7
        << "Nessun certificato con CKA_ID hex:0102 sul dispositivo";
    QTest::newRow("wrong PIN") << QStringList{"mario"} << viaStdin << QByteArray("11112222\n") << 6
                               << "Accesso al dispositivo non riuscito: PIN errato";
    QTest::newRow("no PIN") << QStringList{"mario"} << viaStdin << QByteArray("") << 6
                            << "Nessun PIN inserito";
    // 65 digits, one more than the limit that the message names.
    QTest::newRow("PIN too long") << QStringList{"mario"} << viaStdin << QByteArray(65, '7') + "\n"
                                  << 6 << "PIN troppo lungo (al massimo 64 caratteri)";
    // The right PIN waits on stdin, yet the program must not fall back to it when the descriptor
    // it was told to use is not open.
    QTest::newRow("descriptor not open")
        << QStringList{"mario"} << QStringList{"--pin-fd", "57"} << pin << 6
        << "Il descrittore 57 indicato con --pin-fd non è aperto";
    // Here too the PIN is on stdin: without --pin-fd it must not be taken from there, since the
    // user did not say so.
    QTest::newRow("no terminal and no descriptor")
        << QStringList{"mario"} << QStringList{} << pin << 6
        << "Nessun terminale da cui chiedere il PIN: per gli script usare --pin-fd";
    // The test stores "Marvok", which would work, so this refusal also shows that --reader wins
    // over the stored reader.
    QTest::newRow("unknown reader")
        << QStringList{"mario"} << (viaStdin + QStringList{"--reader", "Lettore che non c'è"})
        << pin << 5 << "Nessuna carta nel lettore \"Lettore che non c'è\"";
}

// Signers get their identifiers by position: the first is "firma", the second "firma2". The rows
// that name an identifier in their message count on this.
void TestVakifirmaDevice::refusedBeforeTheSignature()
{
    QFETCH(QStringList, signers);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, stdinText);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Stored for every row, so that a refusal comes from what the row is about and not from a
    // missing reader.
    storeReader("Marvok");
    const QStringList ids = {kMarioId, kGiuliaId};
    for (int i = 0; i < signers.size(); ++i)
        QVERIFY2(addSigner(signers[i], qPrintable(ids[i])), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString output = dir.filePath("signed.p7m");
    const VakifirmaRun run =
        runVakifirma(QStringList{"sign"} + options + QStringList{fixture("content.txt"), output},
                     stdinText, environment());
    // Checked before the exit code, which says nothing about a run that did not come to an end.
    QVERIFY2(run.finished, describe(run));
    QVERIFY2(run.exitCode == exitCode, describe(run));
    // "|" separates pieces that may come in any order (the module's).
    for (const QString& piece : message.split('|'))
        QVERIFY2(QString::fromUtf8(run.err).contains(piece), describe(run));
    // The refusal must come before the output is created, and an empty file would count as a
    // failure too.
    QVERIFY2(!QFileInfo::exists(output), describe(run));
    // Both PINs are searched for, the right one and the wrong one: a mistyped PIN is usually close
    // to the real one and must not be shown either.
    for (const QByteArray& text : {run.out, run.err, home->log()})
        QVERIFY(!text.contains(kPin) && !text.contains("11112222"));
}

void TestVakifirmaDevice::storedReaderIsUsed()
{
    QVERIFY2(addSigner("mario", kMarioId), qPrintable(hsm->lastError()));
    // The relative output name is harmless, because each of the three runs is meant to stop before
    // it writes anything.
    const QStringList sign = {"sign", "--pin-fd", "0", fixture("content.txt"), "unused.p7m"};

    // Nothing stored and nothing given.
    VakifirmaRun run = runVakifirma(sign, QByteArray(kPin) + "\n", environment());
    // init creates the settings folder but no vaki.ini, so this is the state of a user who has not
    // chosen a reader yet.
    QVERIFY2(run.exitCode == 5, describe(run));
    QVERIFY2(run.err.contains("Nessun lettore impostato"), describe(run));

    // A stored card reader without a card; --reader overrides it with the token
    // and gets as far as the module: without the shim it cannot be loaded.
    storeReader("Lettore che non c'è");
    run = runVakifirma(sign, QByteArray(kPin) + "\n", environment());
    QVERIFY2(run.exitCode == 5 && run.err.contains("Nessuna carta nel lettore"), describe(run));
    // mid(1) drops the leading "sign" so that --reader can follow the command: sign --reader
    // Marvok --pin-fd 0, then the content and the output.
    run = runVakifirma(QStringList{"sign", "--reader", "Marvok"} + sign.mid(1),
                       QByteArray(kPin) + "\n", QProcessEnvironment::systemEnvironment());
    QVERIFY2(run.exitCode == 5, describe(run));
    // The message names the token, which shows that the choice of the reader had succeeded and the
    // opening of the module had not.
    QVERIFY2(run.err.contains("Impossibile aprire il dispositivo Marvok"), describe(run));
}

void TestVakifirmaDevice::signsWhatOpensslVerifies_data()
{
    QTest::addColumn<bool>("detached");
    QTest::addColumn<QString>("signer");
    // As verify prints it, given name first; the list of certificates in refusedBeforeTheSignature
    // has the surname first.
    QTest::addColumn<QString>("name");

    QTest::newRow("attached, 2048-bit key") << false << "mario"
                                            << "MARIO ROSSI";
    QTest::newRow("detached, 2048-bit key") << true << "mario"
                                            << "MARIO ROSSI";
    QTest::newRow("attached, 4096-bit key") << false << "giulia"
                                            << "GIULIA BIANCHI";
}

// The signer is the token's only signature certificate and the reader the
// stored one: no --id, no --reader. The PIN comes through a descriptor.
void TestVakifirmaDevice::signsWhatOpensslVerifies()
{
    QFETCH(bool, detached);
    QFETCH(QString, signer);
    QFETCH(QString, name);
    storeReader("Marvok");
    QVERIFY2(addSigner(signer, kMarioId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    // The content is copied because the program derives the output name from the input and writes
    // beside it; the fixtures' folder has to stay as it is.
    const QString input = dir.filePath("documento.txt");
    QVERIFY(QFile::copy(fixture("content.txt"), input));

    QStringList arguments = {"sign", "--pin-fd", "0", input};
    // Position 1 is right after the command, so the options stay in front of the file name.
    if (detached)
        arguments.insert(1, "--detached");
    const VakifirmaRun run = runVakifirma(arguments, QByteArray(kPin) + "\n", environment());
    QVERIFY2(run.exitCode == 0, describe(run));
    // No output was given: documento.txt becomes documento.txt.p7s when detached and
    // documento.txt.p7m when attached.
    const QString output = input + (detached ? ".p7s" : ".p7m");
    // An exact comparison: stdout holds this one line and nothing else, so that a script can rely
    // on it.
    QCOMPARE(QString::fromUtf8(run.out), "File firmato: " + output + "\n");
    for (const QByteArray& text : {run.out, run.err, home->log()})
        QVERIFY(!text.contains(kPin));

    QByteArray peer;
    QVERIFY2(opensslVerifies(output, detached ? input : QString(), &peer), peer.constData());
    // The tests' own authority is the trust store, and revocation is left out, so the verdict does
    // not depend on anything outside the fixtures.
    QStringList verify = {"verify", "--no-revocation", "--ca-dir", fixture("trusted"), output};
    if (detached)
        verify.insert(1, "--content=" + input);
    const VakifirmaRun check = runVakifirma(verify);
    QVERIFY2(check.exitCode == 0, describe(check));
    QVERIFY2(QString::fromUtf8(check.out).contains("Firmatario: " + name), describe(check));
}

void TestVakifirmaDevice::addsSignersAndCounterSignatures_data()
{
    QTest::addColumn<bool>("detached");
    QTest::newRow("attached") << false;
    QTest::newRow("detached") << true;
}

// mario signs, giulia adds her signature and counter-signs mario's; both
// peers' verdicts hold at every step, and verify shows the counter-signature
// under the signature it signs.
void TestVakifirmaDevice::addsSignersAndCounterSignatures()
{
    QFETCH(bool, detached);
    storeReader("Marvok");
    QVERIFY2(addSigner("mario", kMarioId) && addSigner("giulia", kGiuliaId),
             qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString input = dir.filePath("documento.txt");
    QVERIFY(QFile::copy(fixture("content.txt"), input));
    // A name without .p7m or .p7s: the later commands have to learn from the file itself whether
    // the content is inside.
    const QString output = dir.filePath("documento.firmato");
    // Empty for the attached form, which opensslVerifies takes as "no separate content".
    const QString content = detached ? input : QString();
    const QByteArray pin = QByteArray(kPin) + "\n";
    // Each signing step is a new process with its own login, so the PIN is fed again every time.
    // verify below goes without PIN and shim, since it needs no device.
    auto run = [&](QStringList arguments) { return runVakifirma(arguments, pin, environment()); };
    auto verify = [&]() {
        QStringList arguments = {"verify", "--no-revocation", "--ca-dir", fixture("trusted"), output};
        if (detached)
            arguments.insert(1, "--content=" + input);
        return runVakifirma(arguments);
    };
    QByteArray peer;

    // With two certificates on the token --id is required: leaving it out would end in the refusal
    // with exit code 7.
    QStringList sign = {"sign", "--pin-fd", "0", "--id", "firma", input, output};
    if (detached)
        sign.insert(1, "--detached");
    VakifirmaRun step = run(sign);
    QVERIFY2(step.exitCode == 0, describe(step));

    QStringList add = {"add-signer", "--pin-fd", "0", "--id", "firma2", output};
    if (detached)
        add.insert(1, "--content=" + input);
    step = run(add);
    QVERIFY2(step.exitCode == 0, describe(step));
    QCOMPARE(step.out, "Firma aggiunta: " + output.toUtf8() + "\n");
    // Checked right after the addition as well as at the end, so that a failure points to the step
    // that caused it.
    QVERIFY2(opensslVerifies(output, content, &peer), peer.constData());
    step = verify();
    QVERIFY2(step.exitCode == 0, describe(step));
    QVERIFY2(step.out.contains("Firme: 2\n") && step.out.contains("Firmatario: MARIO ROSSI") &&
                 step.out.contains("Firmatario: GIULIA BIANCHI"),
             describe(step));

    // Two signers: which one is to be counter-signed must be said.
    const QStringList counterSign = {"countersign", "--pin-fd", "0", "--id", "firma2", output};
    // The exit code is 2, for a wrong command line, since no device or file is at fault. The
    // message lists the signers with their numbers, and the next step reads it.
    step = run(counterSign);
    QVERIFY2(step.exitCode == 2, describe(step));
    // mario's number is taken from the program's own list, not assumed to be 1, so the test does
    // not depend on the order of the signers in the file.
    const QRegularExpressionMatch mario =
        QRegularExpression("\n  --signer (\\d)  MARIO ROSSI").match(QString::fromUtf8(step.err));
    QVERIFY2(mario.hasMatch(), describe(step));
    step = run(QStringList{"countersign", "--signer", mario.captured(1)} + counterSign.mid(1));
    QVERIFY2(step.exitCode == 0, describe(step));
    QVERIFY2(opensslVerifies(output, content, &peer), peer.constData());

    step = verify();
    QVERIFY2(step.exitCode == 0, describe(step));
    const QString report = QString::fromUtf8(step.out);
    // "\1" repeats the number captured in "Firma (\d)": for signature 1 the line must be
    // "Controfirma 1.1". The groups that skip lines accept just indented ones, by two spaces and
    // then by four. As "Firma" lines start at the margin, the match cannot run on into the block
    // of the other signature.
    const QRegularExpression counterUnderMario(
        "Firma (\\d): VALIDA\n  Firmatario: MARIO ROSSI\n(?:  .*\n)*"
        "  Controfirma \\1\\.1: VALIDA\n    Firmatario: GIULIA BIANCHI\n(?:    .*\n)*"
        "    Impronta della firma: verificata\n");
    QVERIFY2(report.contains(counterUnderMario), describe(step));
    // Together with the match above, one occurrence means that giulia's own signature has no
    // counter-signature.
    QCOMPARE(report.count("Controfirma"), 1);
    QVERIFY(!home->log().contains(kPin));
}

// A refused PIN, and a key the token does not have, change nothing.
void TestVakifirmaDevice::failedAddLeavesTheFileAlone()
{
    storeReader("Marvok");
    QVERIFY2(addSigner("mario", kMarioId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString target = dir.filePath("firmato.p7m");
    // The fixture already holds two signatures, so there is something to damage, and "--signer 2"
    // below names one that exists.
    QVERIFY(QFile::copy(fixture("two.p7m"), target));
    const QByteArray before = readFixture("two.p7m");

    // --signer is given for countersign because without it a file with two signers is refused with
    // exit code 2, before the PIN matters.
    for (const QStringList& command :
         {QStringList{"add-signer", target}, QStringList{"countersign", "--signer", "2", target}}) {
        VakifirmaRun run = runVakifirma(QStringList{command[0], "--pin-fd", "0"} + command.mid(1),
                                        "00000000\n", environment());
        QVERIFY2(run.exitCode == 6, describe(run));
        // The right PIN this time, with an identifier that is not on the token: the refusal moves
        // from 6 to 7.
        run =
            runVakifirma(QStringList{command[0], "--pin-fd", "0", "--id", "altro"} + command.mid(1),
                         QByteArray(kPin) + "\n", environment());
        QVERIFY2(run.exitCode == 7, describe(run));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
        // One entry, the signed file itself. Hidden files are listed too, so a temporary file left
        // behind would make it two.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// Files of other producers get a signer and a counter-signature: the
// earlier signers keep every byte, each signer verifies with the openssl
// command and with verify, which numbers them in the file's order.
void TestVakifirmaDevice::rewritesKeepEarlierSigners_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("detached");
    // These names are forms known to the fixture tool. Five forms, attached and detached, give ten
    // rows.
    for (const char* form : {"unordered", "ber", "sha384", "sharedcert", "notime"})
        for (bool detached : {false, true})
            QTest::newRow(qPrintable(QString(form) + (detached ? ", detached" : ", attached")))
                << QString(form) << detached;
}

void TestVakifirmaDevice::rewritesKeepEarlierSigners()
{
    QFETCH(QString, form);
    QFETCH(bool, detached);
    storeReader("Marvok");
    QVERIFY2(addSigner("giulia", kGiuliaId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString path = foreignSignedFile(form, detached, dir.filePath("firmato.p7m"));
    QVERIFY(!path.isEmpty());
    const QString content = detached ? fixture("content.txt") : QString();
    // The encodings of the signers as another producer wrote them; every later comparison goes
    // back to these bytes, because decoding and encoding again could change them and break a
    // signature.
    const QList<QByteArray> original = signerEncodings(readWhole(path));
    const int count = int(original.size());
    // Also guards the indexes below, which use count - 1.
    QVERIFY(count > 0);
    const QByteArray pin = QByteArray(kPin) + "\n";

    QStringList add = {"add-signer", "--pin-fd", "0", "--id", "firma2", path};
    if (detached)
        add.insert(1, "--content=" + content);
    VakifirmaRun run = runVakifirma(add, pin, environment());
    QVERIFY2(run.exitCode == 0, describe(run));
    const QList<QByteArray> added = signerEncodings(readWhole(path));
    QCOMPARE(added.size(), count + 1);
    // The earlier signers come first, in the same order and with the same bytes, so the new one
    // can only have been put at the end. With two signers, positions 0 and 1 must match and
    // position 2 is new.
    QCOMPARE(added.mid(0, count), original);

    // The last of the earlier signers: with two signers of one certificate,
    // the second of them.
    run = runVakifirma({"countersign", "--signer", QString::number(count), "--pin-fd", "0", "--id",
                        "firma2", path},
                       pin, environment());
    QVERIFY2(run.exitCode == 0, describe(run));
    QCOMPARE(run.out, "Controfirma aggiunta alla firma " + QByteArray::number(count) + ": " +
                          path.toUtf8() + "\n");
    const QList<QByteArray> counterSigned = signerEncodings(readWhole(path));
    QCOMPARE(counterSigned.size(), count + 1);
    // The loop includes the index `count`, which is giulia's new signature. With count = 2 it
    // compares 0 and 2 and leaves out 1, the signer that has just received the counter-signature.
    for (int i = 0; i <= count; ++i)
        if (i != count - 1)
            QCOMPARE(counterSigned[i], added[i]);
    // A counter-signature is an unsigned attribute, the last field of a signer. The six fields
    // before it, from the version to the signature value, must still be the original bytes, or the
    // signature they hold would no longer verify.
    QCOMPARE(signerFields(counterSigned[count - 1]).mid(0, 6),
             signerFields(original[count - 1]).mid(0, 6));

    QByteArray peer;
    // One check after both rewrites: openssl accepts the file when every signer in it verifies.
    QVERIFY2(opensslVerifies(path, content, &peer), peer.constData());
    QStringList verify = {"verify", "--no-revocation", "--ca-dir", fixture("trusted"), path};
    if (detached)
        verify.insert(1, "--content=" + content);
    run = runVakifirma(verify);
    QVERIFY2(run.exitCode == 0, describe(run));
    const QString report = QString::fromUtf8(run.out);
    QVERIFY2(report.contains(QString("Firme: %1\n").arg(count + 1)), describe(run));
    // The numbers run from 1 to count + 1 without gaps, so the new signer has not disturbed the
    // numbering of the earlier ones.
    for (int i = 1; i <= count + 1; ++i)
        QVERIFY2(report.contains(QString("Firma %1: VALIDA\n").arg(i)), describe(run));
    // The new signer last.
    QVERIFY2(
        report.contains(QString("Firma %1: VALIDA\n  Firmatario: GIULIA BIANCHI\n").arg(count + 1)),
        describe(run));
    // arg() fills in both occurrences of %1: for count = 2 it looks for "Firma 2: VALIDA" and,
    // under it, "Controfirma 2.1: VALIDA". As before, the skipped lines must be indented, which
    // keeps the match inside one signature's block.
    const QRegularExpression counterUnder(
        QString("Firma %1: VALIDA\n(?:  .*\n)*  Controfirma %1\\.1: VALIDA\n"
                "    Firmatario: GIULIA BIANCHI\n")
            .arg(count));
    QVERIFY2(report.contains(counterUnder), describe(run));
    QCOMPARE(report.count("Controfirma"), 1);
}

// A detached file gets a signer only over the content its signers signed;
// when none of them can tell (no SHA-256 signer), only with --force.
void TestVakifirmaDevice::addSignerChecksTheContent_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("other content")
        << "unordered"
        << "changed.txt" << false << 4 << "Il contenuto non corrisponde a quello firmato";
    // --force does not help here: it covers the case in which the content cannot be checked, not a
    // mismatch that a signer can prove.
    QTest::newRow("other content, forced")
        << "sha384"
        << "changed.txt" << true << 4 << "Il contenuto non corrisponde a quello firmato";
    QTest::newRow("no SHA-256 signer") << "sha384only"
                                       << "content.txt" << false << 4 << "usare --force";
    // The one row that succeeds; its empty message is not looked at.
    QTest::newRow("no SHA-256 signer, forced") << "sha384only"
                                               << "content.txt" << true << 0 << "";
}

void TestVakifirmaDevice::addSignerChecksTheContent()
{
    QFETCH(QString, form);
    QFETCH(QString, content);
    QFETCH(bool, force);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    storeReader("Marvok");
    QVERIFY2(addSigner("giulia", kGiuliaId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    // Detached for every form, because the content has to come from outside for the check to have
    // a purpose.
    const QString path = foreignSignedFile(form, true, dir.filePath("firmato.p7s"));
    QVERIFY(!path.isEmpty());
    const QByteArray before = readWhole(path);
    // --content is given here as two arguments, and in the other tests as --content=FILE; both
    // spellings have to work.
    QStringList add = {"add-signer", "--content", fixture(content), "--pin-fd",
                       "0",          "--id",      "firma2",         path};
    if (force)
        add.insert(1, "--force");
    const VakifirmaRun run = runVakifirma(add, QByteArray(kPin) + "\n", environment());
    QVERIFY2(run.exitCode == exitCode, describe(run));
    // A refusal must leave the same bytes and no second file in the folder. What follows this
    // block is for the forced success.
    if (exitCode != 0) {
        QVERIFY2(QString::fromUtf8(run.err).contains(message), describe(run));
        QCOMPARE(readWhole(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        return;
    }
    QByteArray peer;
    QVERIFY2(opensslVerifies(path, fixture(content), &peer), peer.constData());
    // The signer that the tool wrote, and giulia's.
    QCOMPARE(signerEncodings(readWhole(path)).size(), 2);
}

// A new signature would endorse the file: one with a signature or
// counter-signature that is not valid gets it only with --force, and is told
// which; a valid PKCS#7 signature without signing-certificate is no reason to
// refuse. Another content is refused even forced, however little of the
// digest differs.
void TestVakifirmaDevice::addSignerRefusesSignaturesNotValid_data()
{
    // Each row fills in one of `form` and `file` and leaves the other empty; the test looks at
    // `form` to decide where its file comes from.
    QTest::addColumn<QString>("form"); // a fixture-tool form, else a make-signed.sh file
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString notValid = "Il file contiene firme non valide: ";
    QTest::newRow("changed content") << QString() << "tampered.p7m" << false << 1
                                     << notValid + "firma 1 (MARIO ROSSI). Una nuova firma le "
                                                   "avallerebbe: per aggiungerla comunque usare "
                                                   "--force";
    // Forced, the file gets its signature, but the same signature is still named, now as a warning
    // on stderr with exit code 0.
    QTest::newRow("changed content, forced")
        << QString() << "tampered.p7m" << true << 0
        << "attenzione: il file contiene firme non valide (firma 1 (MARIO ROSSI)); la firma è "
           "aggiunta comunque (--force)";
    // "1.1" is the first counter-signature of signature 1, the numbering that verify uses in its
    // report.
    QTest::newRow("changed counter-signature")
        << "badcounter" << QString() << false << 1 << notValid + "controfirma 1.1 (GIULIA BIANCHI)";
    QTest::newRow("changed counter-signature, forced")
        << "badcounter" << QString() << true << 0 << "controfirma 1.1 (GIULIA BIANCHI)";
    // The empty message matches any text, so this row checks the exit code and the signers, not
    // what stderr says.
    QTest::newRow("PKCS#7 without signing-certificate")
        << QString() << "nocades.p7m" << false << 0 << QString();
    QTest::newRow("digest differing in its second half, detached, forced")
        << "halfdigest" << QString() << true << 4
        << "Aggiunta della firma non riuscita: Il contenuto non corrisponde a quello firmato";
}

void TestVakifirmaDevice::addSignerRefusesSignaturesNotValid()
{
    QFETCH(QString, form);
    QFETCH(QString, file);
    QFETCH(bool, force);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    storeReader("Marvok");
    QVERIFY2(addSigner("giulia", kGiuliaId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    // halfdigest is the one form that the test asks for as detached: a mismatch with an outside
    // content needs the content to be outside.
    const bool detached = form == "halfdigest";
    QString path = dir.filePath("firmato.p7m");
    if (form.isEmpty())
        QVERIFY(QFile::copy(fixture(file), path));
    else
        QVERIFY(!foreignSignedFile(form, detached, path).isEmpty());
    const QByteArray before = readWhole(path);
    QStringList add = {"add-signer", "--pin-fd", "0", "--id", "firma2", path};
    // Both options are inserted at position 1, so with both the later one comes first: add-signer
    // --content=... --force --pin-fd 0 and the rest.
    if (force)
        add.insert(1, "--force");
    if (detached)
        add.insert(1, "--content=" + fixture("content.txt"));
    const VakifirmaRun run = runVakifirma(add, QByteArray(kPin) + "\n", environment());
    QVERIFY2(run.exitCode == exitCode, describe(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(message), describe(run));
    // The signed file must be untouched and alone in its folder, whichever check refused it.
    if (exitCode != 0) {
        QCOMPARE(readWhole(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // Refused before the PIN was asked: the device was not opened.
        QVERIFY(!home->log().contains("C_Login"));
        return;
    }
    // Forcing a signature onto a file with a signature that is not valid must not mend or drop
    // that one: the earlier signers stay as they were, byte for byte, and one is added.
    const QList<QByteArray> earlier = signerEncodings(before);
    const QList<QByteArray> now = signerEncodings(readWhole(path));
    QCOMPARE(now.size(), earlier.size() + 1);
    QCOMPARE(now.mid(0, earlier.size()), earlier);
}

// A base-64 file, bare or PEM-framed, with LF or CRLF lines, is written back
// as it came, and both peers still accept it.
void TestVakifirmaDevice::addSignerKeepsTheForm_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("base 64") << "attached.b64";
    QTest::newRow("base 64, CRLF lines") << "attached-crlf.b64";
    QTest::newRow("PEM") << "attached.pem";
    QTest::newRow("DER") << "attached.p7m";
    // The padding after the signed object stays after it.
    QTest::newRow("DER, a zero byte after it") << "attached-nul.p7m";
}

void TestVakifirmaDevice::addSignerKeepsTheForm()
{
    QFETCH(QString, file);
    storeReader("Marvok");
    QVERIFY2(addSigner("giulia", kGiuliaId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    // The copy keeps the fixture's own name, extension included.
    const QString path = dir.filePath(file);
    QVERIFY(QFile::copy(fixture(file), path));
    // QFile::copy carries over the permissions, and a fixture may be read-only; the program has to
    // be able to replace this file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = readWhole(path);
    const VakifirmaRun run = runVakifirma({"add-signer", "--pin-fd", "0", "--id", "firma2", path},
                                          QByteArray(kPin) + "\n", environment());
    QVERIFY2(run.exitCode == 0, describe(run));
    const QByteArray after = readWhole(path);
    // 0x30 is the tag of a DER sequence, with which a binary signed file begins. The text forms
    // start differently, with "M" for bare base 64 of such a file or with "-" for PEM.
    const bool text = !before.startsWith('\x30');
    QCOMPARE(!after.startsWith('\x30'), text);
    QByteArray der = after;
    if (text) {
        // The same armour, line width and line ends.
        const QList<QByteArray> oldLines = before.split('\n');
        const QList<QByteArray> newLines = after.split('\n');
        // Picks the BEGIN and END lines. Comparing them as whole lines covers their wording and,
        // with CRLF files, the carriage return at their end; for bare base 64 both lists are
        // empty.
        auto armour = [](const QList<QByteArray>& lines) {
            QList<QByteArray> found;
            for (const QByteArray& line : lines)
                if (line.startsWith("-----"))
                    found << line;
            return found;
        };
        QCOMPARE(armour(newLines), armour(oldLines));
        const int firstData = oldLines.first().startsWith("-----") ? 1 : 0;
        QCOMPARE(newLines[firstData].size(), oldLines[firstData].size());
        // Splitting n line ends gives n + 1 pieces, hence the size minus 1. With CRLF every line
        // end must have its carriage return: four pieces mean three "\r\n". With plain LF the
        // count must be zero, so mixed line ends fail either way.
        QCOMPARE(after.count("\r\n"),
                 qsizetype(newLines.size() - 1) * (before.contains('\r') ? 1 : 0));
        QByteArray base64;
        // trimmed() removes the carriage return that split('\n') leaves at the end of each line of
        // a CRLF file.
        for (const QByteArray& line : newLines)
            if (!line.startsWith("-----"))
                base64 += line.trimmed();
        der = QByteArray::fromBase64(base64);
        // A DER copy for the openssl command, which is told to expect DER. The file is closed at
        // the end of this block, so its bytes are on disk before openssl reads them.
        QFile decoded(dir.filePath("decoded.p7m"));
        QVERIFY(decoded.open(QIODevice::WriteOnly) && decoded.write(der) == der.size());
    }
    const QList<QByteArray> signers = signerEncodings(der);
    QCOMPARE(signers.size(), 2);
    // Exactly one zero byte at the end: it must be neither lost nor doubled.
    if (before.endsWith('\0'))
        QVERIFY(after.endsWith('\0') && !after.endsWith(QByteArray(2, '\0')));
    QByteArray peer;
    QVERIFY2(opensslVerifies(text ? dir.filePath("decoded.p7m") : path, QString(), &peer),
             peer.constData());
    // Unlike openssl above, verify gets the file as it was written, in its text form where it has
    // one.
    const VakifirmaRun verify = runVakifirma({"verify", "--no-revocation", "--ca-dir", fixture("trusted"), path});
    QVERIFY2(verify.exitCode == 0, describe(verify));
}

void TestVakifirmaDevice::engineRefusals_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("output"); // relative to a fresh folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // The two rows differ in exit code: 7, as for a missing certificate, and 4 for a file that
    // cannot be written.
    QTest::newRow("expired certificate")
        << "expired"
        << "firmato.p7m" << 7 << "Firma non riuscita: Certificato scaduto";
    // The expected text stops before the path, which changes with the temporary folder.
    QTest::newRow("folder missing")
        << "mario"
        << "manca/firmato.p7m" << 4 << "Firma non riuscita: impossibile scrivere il file ";
}

// What the engine refuses after the login: the exit status says why, and no
// output is left behind.
void TestVakifirmaDevice::engineRefusals()
{
    QFETCH(QString, signer);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    storeReader("Marvok");
    // Whoever the signer is, the identifier is "firma"; with one certificate on the token no --id
    // is needed.
    QVERIFY2(addSigner(signer, kMarioId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const VakifirmaRun run =
        runVakifirma({"sign", "--pin-fd", "0", fixture("content.txt"), dir.filePath(output)},
                     QByteArray(kPin) + "\n", environment());
    QVERIFY2(run.exitCode == exitCode, describe(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(message), describe(run));
    // The content is read from the fixtures and not from this folder, so nothing at all may be in
    // it, hidden files included.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestVakifirmaDevice::keyOfAnotherCertificateIsRefused_data()
{
    QTest::addColumn<QString>("key");           // whose key is under mario's certificate
    // CONTENT and FILE are placeholders, replaced with real paths in the test because the
    // temporary folder does not exist yet when the rows are made.
    QTest::addColumn<QStringList>("command");   // FILE: the signed file or the output
    QTest::addColumn<QString>("signedFixture"); // copied to FILE first; empty: none
    QTest::addColumn<QString>("failure");

    const QStringList keys = {"altro", "giulia"};
    // "altro" is as long as mario's key, so comparing sizes cannot reveal it; "giulia" is longer.
    // Two keys and five commands give ten rows.
    for (const QString& key : keys) {
        const char* what = key == "altro" ? "another 2048-bit key" : "4096-bit key";
        QTest::addRow("sign, %s", what)
            << key << QStringList{"sign", "CONTENT", "FILE"} << QString() << "Firma non riuscita";
        QTest::addRow("sign detached, %s", what)
            << key << QStringList{"sign", "--detached", "CONTENT", "FILE"} << QString()
            << "Firma non riuscita";
        QTest::addRow("add-signer, %s", what)
            << key << QStringList{"add-signer", "FILE"} << "attached.p7m"
            << "Aggiunta della firma non riuscita";
        QTest::addRow("add-signer detached, %s", what)
            << key << QStringList{"add-signer", "--content=CONTENT", "FILE"} << "detached.p7s"
            << "Aggiunta della firma non riuscita";
        // No --signer here: attached.p7m has one signer, so there is no doubt about which one is
        // meant.
        QTest::addRow("countersign, %s", what)
            << key << QStringList{"countersign", "FILE"} << "attached.p7m"
            << "Controfirma non riuscita";
    }
}

// mario's certificate with another key under its CKA_ID: the device's
// signature does not verify with the certificate, every operation says so,
// and the folder is as it was (no output, the signed file byte for byte).
void TestVakifirmaDevice::keyOfAnotherCertificateIsRefused()
{
    QFETCH(QString, key);
    QFETCH(QStringList, command);
    QFETCH(QString, signedFixture);
    QFETCH(QString, failure);
    storeReader("Marvok");
    // addSigner cannot be used, since it takes the certificate and the key of the same person.
    // Here both go under one CKA_ID, so the program takes them for a pair.
    QVERIFY2(hsm->writeCertificate(kToken, readFixture("mario.der"), kMarioId, "mario") &&
                 hsm->writePrivateKey(kToken, kPin, fixture(key + ".key"), kMarioId, key),
             qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString content = dir.filePath("documento.txt");
    QVERIFY(QFile::copy(fixture("content.txt"), content));
    const QString file = dir.filePath("firmato.p7m");
    if (!signedFixture.isEmpty())
        QVERIFY(QFile::copy(fixture(signedFixture), file));
    // Taken after the content and the signed file are in place, so that the later comparison shows
    // just what the program did.
    const QStringList before = entriesOf(dir.path());
    const QByteArray original = readFixture(signedFixture);

    QStringList arguments = {command[0], "--pin-fd", "0"};
    // The loop variable is a copy because replace() changes it in place. The search respects case,
    // so in "--content=CONTENT" the option itself is left alone.
    for (QString argument : command.mid(1))
        arguments << argument.replace("CONTENT", content).replace("FILE", file);
    const VakifirmaRun run = runVakifirma(arguments, QByteArray(kPin) + "\n", environment());
    // 8 is a code of its own: neither the PIN (6) nor the choice of the certificate (7) is at
    // fault.
    QVERIFY2(run.finished && run.exitCode == 8, describe(run));
    QVERIFY2(QString::fromUtf8(run.err).contains(
                 failure + ": La chiave privata del dispositivo non corrisponde al certificato"),
             describe(run));
    // For the sign rows this shows that no output appeared; for the others, that no temporary file
    // stayed beside the signed file.
    QCOMPARE(entriesOf(dir.path()), before);
    if (!signedFixture.isEmpty()) {
        QFile signedFile(file);
        QVERIFY(signedFile.open(QIODevice::ReadOnly));
        QVERIFY2(signedFile.readAll() == original, "the signed file changed");
    }
}

void TestVakifirmaDevice::signalLeavesNoTemporaryFile_data()
{
    QTest::addColumn<bool>("addSigner");
    QTest::addColumn<int>("signal");
    // Two commands and two signals give four rows, and the SIGHUP row below makes five. addRow
    // formats the name at once, so it does not matter if strsignal uses its buffer again.
    for (bool addSigner : {false, true})
        for (int signal : {SIGINT, SIGTERM})
            QTest::addRow("%s, %s", addSigner ? "add-signer" : "sign", strsignal(signal))
                << addSigner << signal;
    QTest::addRow("sign, %s", strsignal(SIGHUP)) << false << int(SIGHUP);
}

// A signal while a 200 MB content is being signed into a new file, or
// copied into a file with one more signer, ends vakifirma as the signal
// does, with nothing left in the folder: the content has been written to
// the new file (the device holds the signature back), which goes with the
// process; the file that was there is byte for byte untouched.
void TestVakifirmaDevice::signalLeavesNoTemporaryFile()
{
    QFETCH(bool, addSigner);
    QFETCH(int, signal);
    storeReader("Marvok");
    // The fetched column `addSigner` hides the member function of the same name, so the call needs
    // `this->`.
    QVERIFY2(this->addSigner("mario", kMarioId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString content = dir.filePath("grande.bin");
    // 200 times 2^20, that is 209715200 bytes: large enough to be written in many pieces before
    // the signature is due.
    constexpr qint64 kSize = 200LL << 20;
    {
        // Sparse: made at once, read back fast.
        QFile big(content);
        // resize extends the file with a hole after the four bytes. The braces close the file
        // before the program reads it.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.write("VaKi") == 4 && big.resize(kSize));
    }
    const QString signedFile = content + ".p7m";
    const QByteArray pin = QByteArray(kPin) + "\n";
    // This first signature has to be made before holdSign below, or it would be held back as well
    // and the run would not end.
    if (addSigner) {
        const VakifirmaRun run =
            runVakifirma({"sign", "--pin-fd", "0", content, signedFile}, pin, environment());
        QVERIFY2(run.exitCode == 0, describe(run));
    }
    // The file that must survive: the content when signing, and the signed file that is being
    // rewritten when adding a signer.
    const QString kept = addSigner ? signedFile : content;
    const QByteArray keptHash = fileHash(kept);
    // The listing and the hash are taken before the program starts and are compared once it has
    // ended.
    const QStringList before = entriesOf(dir.path());

    // The marker gets a folder of its own, because in `dir` it would show up as an extra entry in
    // the final comparison.
    QTemporaryDir markers;
    const QString held = markers.filePath("held");
    // The marker appears when the program has reached the device's signature; from then on the
    // test knows where the process stands and can send the signal at that point.
    shim->holdSign(held);
    QProcess vakifirma;
    vakifirma.setProcessEnvironment(environment());
    // Runs in the child before the program starts. In a session of its own it has no controlling
    // terminal, so the one signal it gets is the one sent below.
    vakifirma.setChildProcessModifier([] { setsid(); });
    vakifirma.start(VAKIFIRMA_PROGRAM,
                    addSigner ? QStringList{"add-signer", "--pin-fd", "0", signedFile}
                              : QStringList{"sign", "--pin-fd", "0", content, signedFile});
    QVERIFY(vakifirma.waitForStarted());
    vakifirma.write(pin);
    QVERIFY(vakifirma.waitForBytesWritten());
    // Closing the channel gives the program the end of its input after the PIN.
    vakifirma.closeWriteChannel();
    QElapsedTimer waited;
    waited.start();
    // Polls for the marker for up to two minutes. waitForFinished(20) is the pause between two
    // looks, and it also ends the loop at once if the program exits early.
    while (!QFileInfo::exists(held) && waited.elapsed() < 120000 &&
           !vakifirma.waitForFinished(20)) {
    }
    // Both are needed: the marker shows that the signature was reached, and the state that the
    // process is still there to receive the signal. If not, stderr says what happened.
    QVERIFY2(QFileInfo::exists(held) && vakifirma.state() == QProcess::Running,
             vakifirma.readAllStandardError().constData());
    const qint64 pid = vakifirma.processId();
    // processId() is 0 for a process that is not running, and kill with 0 would send the signal to
    // the tests' own process group.
    QVERIFY(pid > 0);
    // Mid-way indeed: the whole content is in the new file.
    QVERIFY(bytesWritten(pid) >= kSize);

    QCOMPARE(::kill(pid_t(pid), signal), 0);
    QVERIFY(vakifirma.waitForFinished(30000));
    // Removed once the process is gone; taking it away earlier could let the signature go through
    // before the signal.
    QFile::remove(held);
    // The process must die of the signal, not catch it and exit with a code: on Unix QProcess
    // reports such an end as CrashExit, with the signal's number as the exit code (2 for SIGINT,
    // 15 for SIGTERM).
    QCOMPARE(vakifirma.exitStatus(), QProcess::CrashExit);
    QCOMPARE(vakifirma.exitCode(), signal);
    // Neither a partial output nor a temporary file, hidden ones included.
    QCOMPARE(entriesOf(dir.path()), before);
    QVERIFY2(fileHash(kept) == keptHash, "the file that was there changed");
}

// The last byte of the counter-signature's own signature, changed in the
// file: the peer, which does not look at counter-signatures, still accepts the
// file; verify does not.
void TestVakifirmaDevice::verifyCatchesAChangedCounterSignature()
{
    storeReader("Marvok");
    QVERIFY2(addSigner("mario", kMarioId) && addSigner("giulia", kGiuliaId),
             qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString output = dir.filePath("firmato.p7m");
    const QByteArray pin = QByteArray(kPin) + "\n";
    // mario alone signs, and giulia then counter-signs. With one signer in the file the second
    // command needs no --signer, and the signer is at index 0 below.
    VakifirmaRun run =
        runVakifirma({"sign", "--pin-fd", "0", "--id", "firma", fixture("content.txt"), output},
                     pin, environment());
    QVERIFY2(run.exitCode == 0, describe(run));
    run = runVakifirma({"countersign", "--pin-fd", "0", "--id", "firma2", output}, pin,
                       environment());
    QVERIFY2(run.exitCode == 0, describe(run));

    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // d2i_CMS_ContentInfo moves the pointer it is given past what it has read, so it gets a
    // separate one.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Owns the parsed structure. The signer, the attribute and the value taken from it below point
    // inside it, so they must not be freed and are good only as long as it lives.
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, bytes.size()), CMS_ContentInfo_free);
    QVERIFY(cms);
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    // -1 starts the search at the first attribute; a negative result means that there is none of
    // this type.
    const int index = CMS_unsigned_get_attr_by_NID(signer, NID_pkcs9_countersignature, -1);
    QVERIFY(index >= 0);
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, index), 0);
    QVERIFY(value != nullptr && value->type == V_ASN1_SEQUENCE);
    // For a sequence OpenSSL keeps the complete encoding, tag and length included, so these bytes
    // can be found again as they are in the file.
    const QByteArray counter(reinterpret_cast<const char*>(value->value.sequence->data),
                             value->value.sequence->length);
    // Greater than 0 and not just found: the counter-signature lies deep inside the file and
    // cannot start at its first byte.
    const int at = bytes.indexOf(counter);
    QVERIFY(at > 0);
    // The counter-signature has no unsigned attributes, so its encoding ends with the signature
    // value. Flipping one bit of the last byte leaves lengths and structure as they were, and the
    // file can still be parsed.
    bytes[at + counter.size() - 1] = char(bytes[at + counter.size() - 1] ^ 0x01);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closed so that the changed byte is on disk before the two peers read the file.
    file.close();

    QByteArray peer;
    QVERIFY2(opensslVerifies(output, QString(), &peer), peer.constData());
    run = runVakifirma({"verify", "--no-revocation", "--ca-dir", fixture("trusted"), output});
    QVERIFY2(run.exitCode == 1, describe(run));
    const QString report = QString::fromUtf8(run.out);
    // Just the changed part is reported: mario's signature holds, since unsigned attributes are
    // not covered by it. The counter-signature's digest of that signature still matches too, and
    // its own signature value is what fails.
    QVERIFY2(report.contains("Firma 1: VALIDA\n") &&
                 report.contains("  Controfirma 1.1: NON VALIDA\n") &&
                 report.contains("    Firma: NON VALIDA\n") &&
                 report.contains("    Impronta della firma: verificata\n"),
             describe(run));
}

// The bar is drawn only where someone watches (stderr a terminal) and only
// for a file big enough to wait for.
void TestVakifirmaDevice::showsProgressOnATerminal()
{
    // script runs a command on a pseudo-terminal, which is how the program gets a stderr that is a
    // terminal.
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("util-linux's script is missing");
    storeReader("Marvok");
    QVERIFY2(addSigner("mario", kMarioId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    QFile big(dir.filePath("grande.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Twelve blocks of 1 MiB make a 12 MiB file, above the size from which the bar is expected;
    // content.txt is the small one.
    const QByteArray block(1 << 20, 'v');
    for (int i = 0; i < 12; ++i)
        QVERIFY(big.write(block) == block.size());
    big.close();
    QFile pinFile(dir.filePath("pin"));
    QVERIFY(pinFile.open(QIODevice::WriteOnly) && pinFile.write(QByteArray(kPin) + "\n") > 0);
    pinFile.close();

    auto onTerminal = [&](const QString& input) {
        // The PIN comes through descriptor 3, opened by the shell from a file, so that no prompt
        // mixes with the progress bar. The quotes keep paths with blanks whole.
        const QString command = QString("'%1' sign --detached --force --pin-fd 3 '%2' 3<'%3'")
                                    .arg(VAKIFIRMA_PROGRAM, input, pinFile.fileName());
        QProcess script;
        script.setProcessEnvironment(environment());
        script.start("script", {"-qec", command, "/dev/null"});
        script.closeWriteChannel();
        script.waitForFinished(120000);
        // On the pseudo-terminal stdout and stderr are one stream, so the bar and the final
        // message both arrive here.
        return script.readAllStandardOutput();
    };
    const QByteArray bigRun = onTerminal(big.fileName());
    QVERIFY2(bigRun.contains("] 100%") && bigRun.contains("File firmato"), bigRun.constData());
    QVERIFY2(!bigRun.contains(kPin), bigRun.constData());
    const QByteArray smallRun = onTerminal(fixture("content.txt"));
    // The percent sign is part of the bar, so its absence shows that no bar was drawn at any
    // stage.
    QVERIFY2(smallRun.contains("File firmato") && !smallRun.contains('%'), smallRun.constData());

    // The same large file with stderr on a pipe: the size alone must not bring out the bar. The
    // first run left its output beside the input, and this one writes to the same name.
    const VakifirmaRun piped =
        runVakifirma({"sign", "--detached", "--force", "--pin-fd", "0", big.fileName()},
                     QByteArray(kPin) + "\n", environment());
    QVERIFY2(piped.exitCode == 0 && !piped.err.contains('%'), describe(piped));
}

void TestVakifirmaDevice::asksThePinWithoutEcho_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("outcome");

    // Enter on a terminal sends a carriage return, not a newline.
    QTest::newRow("PIN typed") << QByteArray(kPin) + "\r" << QByteArray("File firmato: ");
    // Ctrl+C at the prompt: the program ends, the terminal gets its echo back.
    QTest::newRow("interrupted") << QByteArray("\x03") << QByteArray();
}

// On a terminal (a pseudo-terminal of util-linux's script) the PIN is asked
// with echo off, and the echo is back once the program is gone, however it
// ended: the shell's `stty -a` afterwards shows "echo", not "-echo".
void TestVakifirmaDevice::asksThePinWithoutEcho()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, outcome);
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("util-linux's script is missing");
    storeReader("Marvok");
    QVERIFY2(addSigner("mario", kMarioId), qPrintable(hsm->lastError()));
    QTemporaryDir dir;
    const QString output = dir.filePath("firmato.p7m");

    QProcess script;
    script.setProcessEnvironment(environment());
    // The shell ignores Ctrl+C, and a program it starts inherits that, so the "interrupted" row
    // ends only if vakifirma itself deals with the key. The semicolons make stty run whatever the
    // program's exit code.
    script.start("script", {"-qec",
                            // The shell itself outlives a Ctrl+C.
                            QString("trap '' INT; '%1' sign '%2' '%3'; stty -a")
                                .arg(VAKIFIRMA_PROGRAM, fixture("content.txt"), output),
                            "/dev/null"});
    QByteArray seen;
    // Waiting for the prompt matters: typed earlier, the PIN would reach the terminal while its
    // echo may still be on.
    QVERIFY2(waitForText(script, seen, "PIN del dispositivo di firma: "), seen.constData());
    script.write(typed);
    QVERIFY(script.waitForFinished(60000));
    seen += script.readAllStandardOutput();

    QVERIFY2(!seen.contains(kPin), seen.constData());
    QVERIFY2(seen.contains(outcome), seen.constData());
    // A file exists after the PIN was typed, and none after the interruption.
    QCOMPARE(QFileInfo::exists(output), !outcome.isEmpty());
    // stty prints its settings separated by blanks and semicolons. Asking for one of these on both
    // sides accepts "echo" and rejects "-echo" as well as longer names such as "echoe".
    QVERIFY2(QRegularExpression("[ ;]echo[ ;]").match(QString::fromLatin1(seen)).hasMatch(),
             seen.constData());
}

void TestVakifirmaDevice::pinStateAroundTheLogin_data()
{
    QTest::addColumn<qulonglong>("flags");        // what the token reports throughout
    QTest::addColumn<qulonglong>("loginFailure"); // C_Login's answer instead of SoftHSM2's; 0: none
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // in stderr; empty: stderr empty
    QTest::addColumn<QString>("absent");  // never in stderr; empty: no such text
    QTest::addColumn<bool>("loginSent");

    // Must be the text that the test searches for in the outputs, or a leak of the wrong PIN would
    // go unnoticed.
    const QByteArray wrong = "11112222";
    const QString unblock = "per sbloccarlo usare \"Sblocco PIN\" di VaKi Util con il PUK";
    // The PIN supplied is the right one, and still it is not sent: with one try left, a script has
    // to say that it accepts the risk.
    QTest::newRow("final try, refused without --final-try")
        << qulonglong(CKF_USER_PIN_FINAL_TRY) << 0ULL << QStringList{} << QByteArray(kPin) << 6
        << "PIN non inviato: resta un solo tentativo e un altro PIN errato blocca il PIN. Per "
           "usare l'ultimo tentativo con --pin-fd aggiungere --final-try"
        << QString() << false;
    QTest::newRow("final try chosen with --final-try")
        << qulonglong(CKF_USER_PIN_FINAL_TRY) << 0ULL << QStringList{"--final-try"}
        << QByteArray(kPin) << 0
        << "attenzione: resta un solo tentativo e un altro PIN errato blocca il PIN" << QString()
        << true;
    // The newline at the end of the expected text shows that nothing follows on that line: the
    // advice on unblocking belongs to a blocked PIN, not to this case.
    QTest::newRow("final try used with a wrong PIN")
        << qulonglong(CKF_USER_PIN_FINAL_TRY) << 0ULL << QStringList{"--final-try"} << wrong << 6
        << "Accesso al dispositivo non riuscito: PIN errato (codice 0xa0); resta un solo "
           "tentativo e un altro PIN errato blocca il PIN\n"
        << QString() << true;
    // OpenSC's CNS driver: LOCKED on every card until the first login.
    QTest::newRow("locked before the login, right PIN")
        << qulonglong(CKF_USER_PIN_LOCKED) << 0ULL << QStringList{} << QByteArray(kPin) << 0
        << QString() << QString() << true;
    // The same flag as in the row above, but now the device has refused the PIN, so the flag is
    // believed and the message says how to unblock.
    QTest::newRow("locked after a wrong PIN")
        << qulonglong(CKF_USER_PIN_LOCKED) << 0ULL << QStringList{} << wrong << 6
        << "Accesso al dispositivo non riuscito: PIN errato (codice 0xa0); il PIN ora è "
           "bloccato: " +
               unblock + "\n"
        << QString() << true;
    // The device never judged the PIN: the flag may still be the stale one.
    QTest::newRow("locked, login failed for another reason")
        << qulonglong(CKF_USER_PIN_LOCKED) << qulonglong(CKR_DEVICE_ERROR) << QStringList{}
        << QByteArray(kPin) << 6 << "Accesso al dispositivo non riuscito: "
        << "bloccato" << true;
    // No flag at all: the answer of C_Login alone tells that the PIN is blocked.
    QTest::newRow("blocked PIN refused by the login")
        << 0ULL << qulonglong(CKR_PIN_LOCKED) << QStringList{} << QByteArray(kPin) << 6
        << "Accesso al dispositivo non riuscito: PIN bloccato (codice 0xa4); " + unblock + "\n"
        << QString() << true;
    // "tentativ" covers both tentativo and tentativi: with no flag set the program must not say
    // anything about the tries left.
    QTest::newRow("wrong PIN, nothing more known")
        << 0ULL << 0ULL << QStringList{} << wrong << 6
        << "Accesso al dispositivo non riuscito: PIN errato (codice 0xa0)\n"
        << "tentativ" << true;
    // A warning and nothing more: the PIN is sent without --final-try and the signature is made.
    QTest::newRow("count low")
        << qulonglong(CKF_USER_PIN_COUNT_LOW) << 0ULL << QStringList{} << QByteArray(kPin) << 0
        << "attenzione: il dispositivo segnala che sono già stati digitati PIN errati; restano "
           "pochi tentativi prima del blocco del PIN\n"
        << QString() << true;
}

// What the token says of its PIN, before the login and after a refused one,
// with the PIN from a descriptor: the final try is used only when chosen,
// and a LOCKED flag stops nothing until the device itself refuses the PIN.
void TestVakifirmaDevice::pinStateAroundTheLogin()
{
    QFETCH(qulonglong, flags);
    QFETCH(qulonglong, loginFailure);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, pin);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, absent);
    QFETCH(bool, loginSent);

    storeReader("Marvok");
    QVERIFY2(addSigner("mario", kMarioId), qPrintable(hsm->lastError()));
    // Slot 0 is the token that init made. The flags are set for every row, 0 included, and replace
    // what the token would say of its PIN.
    shim->setTokenFlags(0, flags);
    // 0 is also the PKCS#11 code for success, so it can stand for "leave C_Login alone".
    if (loginFailure != 0)
        shim->fail("C_Login", loginFailure);
    // Must come before the run, because calls() below is read from this record.
    shim->recordCalls();
    QTemporaryDir dir;
    const QString output = dir.filePath("firmato.p7m");
    const VakifirmaRun run = runVakifirma(QStringList{"sign", "--pin-fd", "0"} + options +
                                              QStringList{fixture("content.txt"), output},
                                          pin + "\n", environment());
    QVERIFY2(run.finished && run.exitCode == exitCode, describe(run));
    const QString err = QString::fromUtf8(run.err);
    // An empty message is a stricter demand, not a missing one: stderr must then be empty. It is
    // what shows that a LOCKED flag before a good login raises no warning.
    QVERIFY2(message.isEmpty() ? err.isEmpty() : err.contains(message), describe(run));
    if (!absent.isEmpty())
        QVERIFY2(!err.contains(absent), describe(run));
    // The exit code alone cannot tell a PIN that was held back from one that was refused; the
    // recorded call can.
    QCOMPARE(shim->calls().contains("C_Login"), loginSent);
    QCOMPARE(QFileInfo::exists(output), exitCode == 0);
    for (const QByteArray& text : {run.out, run.err, home->log()})
        QVERIFY(!text.contains(kPin) && !text.contains("11112222"));
}

void TestVakifirmaDevice::asksBeforeTheFinalTry_data()
{
    QTest::addColumn<QStringList>("options");
    // A null array, and not just an empty one, means that the question must not appear at all.
    QTest::addColumn<QByteArray>("answer"); // null: no question expected
    QTest::addColumn<bool>("goesOn");

    QTest::newRow("s") << QStringList{} << QByteArray("s\r") << true;
    QTest::newRow("Si, blanks around") << QStringList{} << QByteArray("  Si \r") << true;
    // The two bytes c3 ac are the accented letter in UTF-8, as a terminal sends it.
    QTest::newRow("sì") << QStringList{} << QByteArray("s\xc3\xac\r") << true;
    QTest::newRow("n") << QStringList{} << QByteArray("n\r") << false;
    QTest::newRow("Enter alone") << QStringList{} << QByteArray("\r") << false;
    QTest::newRow("yes") << QStringList{} << QByteArray("yes\r") << false;
    QTest::newRow("sii") << QStringList{} << QByteArray("sii\r") << false;
    // 42 characters before Enter. A program that looked at just the beginning of the line would
    // see "s" and blanks and take it for a yes.
    QTest::newRow("s, then a long line")
        << QStringList{} << "s" + QByteArray(40, ' ') + "x\r" << false;
    // Ctrl+D on an empty line ends the input; this must count as a no, like Enter alone.
    QTest::newRow("end of input") << QStringList{} << QByteArray("\x04") << false;
    QTest::newRow("chosen beforehand") << QStringList{"--final-try"} << QByteArray() << true;
}

// On a terminal the final try is used only after a yes to the question; a
// no leaves the device untouched: no PIN asked, no login.
void TestVakifirmaDevice::asksBeforeTheFinalTry()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, answer);
    QFETCH(bool, goesOn);
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("util-linux's script is missing");
    storeReader("Marvok");
    QVERIFY2(addSigner("mario", kMarioId), qPrintable(hsm->lastError()));
    // Every row starts from one try left; what varies is the answer.
    shim->setTokenFlags(0, CKF_USER_PIN_FINAL_TRY);
    shim->recordCalls();
    QTemporaryDir dir;
    const QString output = dir.filePath("firmato.p7m");

    QProcess script;
    script.setProcessEnvironment(environment());
    // The shell prints the exit code as "uscita N" on the same terminal, so it can be read from
    // the collected output.
    script.start("script",
                 {"-qec",
                  QString("'%1' sign %2 '%3' '%4'; echo \"uscita $?\"")
                      .arg(VAKIFIRMA_PROGRAM, options.join(' '), fixture("content.txt"), output),
                  "/dev/null"});
    const QByteArray question = "Usare l'ultimo tentativo? [s/N] ";
    const QByteArray pinPrompt = "PIN del dispositivo di firma: ";
    QByteArray seen;
    if (!answer.isNull()) {
        // The answer is sent after the question has been shown, as a person would do; the same
        // holds for the PIN below.
        QVERIFY2(waitForText(script, seen, question), seen.constData());
        script.write(answer);
    }
    // After a no nothing more is typed. If the program asked for the PIN all the same, it would
    // wait for it and the test would fail at waitForFinished.
    if (goesOn) {
        QVERIFY2(waitForText(script, seen, pinPrompt), seen.constData());
        script.write(QByteArray(kPin) + "\r");
    }
    QVERIFY(script.waitForFinished(60000));
    seen += script.readAllStandardOutput();

    // The warning is expected in every row: --final-try leaves out the question, not the notice.
    QVERIFY2(seen.contains("attenzione: resta un solo tentativo e un altro PIN errato blocca il "
                           "PIN (si sblocca con il PUK in VaKi Util)"),
             seen.constData());
    QCOMPARE(seen.contains(question), !answer.isNull());
    QVERIFY2(seen.contains(goesOn ? "File firmato: "
                                  : "Operazione annullata: PIN non inviato al "
                                    "dispositivo"),
             seen.constData());
    // A no ends with 6, the code that the PIN refusals use, so a script can tell it from a
    // signature that was made.
    QVERIFY2(seen.contains(goesOn ? "uscita 0" : "uscita 6"), seen.constData());
    QVERIFY2(seen.contains(pinPrompt) == goesOn, seen.constData());
    // The record of the shim proves what the message claims: without a yes no login reached the
    // token, so the last try is still there.
    QCOMPARE(shim->calls().contains("C_Login"), goesOn);
    QCOMPARE(QFileInfo::exists(output), goesOn);
    QVERIFY2(!seen.contains(kPin) && !home->log().contains(kPin), seen.constData());
}

QTEST_GUILESS_MAIN(TestVakifirmaDevice)
#include "tst_vakifirmadevice.moc"
