// Signing from the window on the SoftHSM2 token behind the forwarding module
// ("Marvok"): every operation, the key choice, the PIN's states as the
// keypad's flow tells them, an output that exists already, an expired
// certificate, a cancelled file, and the main window's device commands held
// while a batch signs.
#include <ctime>

#include <openssl/x509.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "dialogs/pinstate.h"
#include "paths/vakipaths.h"
#include "signbed.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "verify/tv.h"

namespace {

constexpr const char* kSoPin = "80604020";
constexpr const char* kPin = "31415926";

// The token "Marvok" with the fixtures' signers on it, reached through the
// shim, which records the calls that reach it.
struct TokenBed
{
    WindowBed bed;
    SoftHsmToken hsm;
    ShimConfig shim;

    QString setUp(const QStringList& signers)
    {
        if (!hsm.isAvailable())
            return hsm.missing();
        if (!hsm.initToken("Marvok", kSoPin, kPin))
            return hsm.lastError();
        int id = 1;
        for (const QString& who : signers) {
            const QByteArray idHex = QByteArray::number(id++, 16).rightJustified(2, '0');
            if (!hsm.writeCertificate("Marvok", readAll(bed.fixture(who + ".der")), idHex, who) ||
                !hsm.writePrivateKey("Marvok", kPin, bed.fixture(who + ".key"), idHex, who))
                return hsm.lastError();
        }
        QSettings(bed.home.vakiFolder() + "/vaki.ini", QSettings::IniFormat)
            .setValue("Settings/reader", "Marvok");
        // As the program's start-up does: the authorities trusted are those
        // of the user's folder.
        QByteArray folder = QFile::encodeName(bed.home.vakiFolder());
        if (tvInit_2(folder.data(), nullptr, 2) == 0)
            return "tvInit_2 failed";
        shim.recordCalls();
        return QString();
    }
    // C_Login calls since the last time asked.
    int logins()
    {
        const int count = static_cast<int>(shim.calls().count("C_Login"));
        shim.clearCalls();
        return count;
    }
    DeviceUse use(const QString& who)
    {
        DeviceUse device;
        device.pin = kPin;
        device.caFile = bed.fixture("ca.pem");
        device.holder = certificateField(bed.fixture(who + ".pem"), "GN") + " " +
                        certificateField(bed.fixture(who + ".pem"), "SN");
        device.pinsSent = [this] { return logins(); };
        return device;
    }
    QString document(const QString& name)
    {
        const QString path = bed.work(name);
        QFile::copy(bed.fixture("content.txt"), path);
        return path;
    }
};

// The certificate's first or last day, in local time as the user reads it.
QString certificateDay(const QString& der, bool last)
{
    const QByteArray bytes = readAll(der);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    X509* cert = d2i_X509(nullptr, &p, bytes.size());
    if (cert == nullptr)
        return QString();
    std::tm when{};
    ASN1_TIME_to_tm(last ? X509_get0_notAfter(cert) : X509_get0_notBefore(cert), &when);
    X509_free(cert);
    const QDateTime utc(QDate(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday),
                        QTime(when.tm_hour, when.tm_min, when.tm_sec), Qt::UTC);
    return utc.toLocalTime().toString("dd/MM/yyyy");
}

// The certificate with its notAfter's month made 13: its dates cannot be
// read, the rest of it still decodes (its signature no longer matters here).
QByteArray withUnreadableEnd(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &p, der.size());
    if (cert == nullptr)
        return QByteArray();
    const ASN1_TIME* end = X509_get0_notAfter(cert);
    const QByteArray text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(end)),
                          ASN1_STRING_length(end));
    const int monthAt = end->type == V_ASN1_UTCTIME ? 2 : 4;
    X509_free(cert);
    const qsizetype at = der.lastIndexOf(text);
    if (at < 0)
        return QByteArray();
    QByteArray broken = der;
    broken.replace(at + monthAt, 2, "13");
    return broken;
}

} // namespace

class SigningTokenTest : public QObject
{
    Q_OBJECT

private slots:
    void everyOperation();
    void severalKeysAreChosen();
    void pinStates_data();
    void pinStates();
    void existingOutput_data();
    void existingOutput();
    void expiredCertificateRefused();
    void unreadableDatesAreNotExpired();
    void cancelMidway();
    void mainWindowWaitsForTheBatch();
    void droppedDocumentIsOfferedForSigning();
};

void SigningTokenTest::everyOperation()
{
    TokenBed token;
    const QString why = token.setUp({"giulia"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    SignedFilesWindow window(VakiPaths(token.bed.home.vakiFolder(), QString()));
    exerciseDevice(token.bed, window, token.use("giulia"));
}

// Two signature keys: the dialog lists both with their names, issuer,
// validity and "qualificata"; the first is the one preselected, and the one
// chosen is the one that signs.
void SigningTokenTest::severalKeysAreChosen()
{
    TokenBed token;
    const QString why = token.setUp({"mario", "giulia"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    SignedFilesWindow window(VakiPaths(token.bed.home.vakiFolder(), QString()));
    SigningAnswers answers;
    const QString first = token.document("primo.txt");
    const QString second = token.document("secondo.txt");
    const DeviceUse device = token.use("mario");
    for (int row : {0, 1}) {
        answers.queueKey(row);
        QVERIFY(signThroughWindow(token.bed, answers, window, {row == 0 ? first : second},
                                  "Busta .p7m", device));
    }
    QCOMPARE(answers.keyChoices.size(), 2);
    const QStringList rows = answers.keyChoices.first();
    QCOMPARE(rows.size(), 2);
    QStringList holders;
    for (const QString& row : rows) {
        const QStringList cells = row.split('|');
        holders << cells[0];
        QVERIFY2(cells[1].contains("VaKi Firma Test CA"), qPrintable(row));
        QVERIFY2(QDate::fromString(cells[2], "dd/MM/yyyy").isValid() &&
                     QDate::fromString(cells[3], "dd/MM/yyyy") >
                         QDate::fromString(cells[2], "dd/MM/yyyy"),
                 qPrintable(row));
        QCOMPARE(cells[4], QString("qualificata"));
    }
    QVERIFY2(holders.join(',').contains("MARIO") && holders.join(',').contains("GIULIA"),
             qPrintable(holders.join(',')));
    // Each file is signed by the holder of the row chosen in its own dialog.
    for (int row : {0, 1}) {
        const QString chosen = answers.keyChoices[row][row].section('|', 0, 0);
        const QString signedName = QFileInfo(row == 0 ? first : second).fileName() + ".p7m";
        const QList<TreeRow> signers = rowsOf(window, signedName);
        QCOMPARE(signers.size(), 2);
        const QString surname = signers[1].columns[0].section(' ', -1);
        QVERIFY2(chosen.contains(surname, Qt::CaseInsensitive),
                 qPrintable(chosen + " / " + signers[1].columns[0]));
        QCOMPARE(opensslVerify(token.bed.work(signedName), QString(), device.caFile), 0);
    }
}

void SigningTokenTest::pinStates_data()
{
    QTest::addColumn<qulonglong>("flags");      // set on the token by the shim
    QTest::addColumn<qulonglong>("loginFails"); // C_Login's answer, 0: SoftHSM2's
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<QStringList>("answers"); // to the boxes before the keypad
    QTest::addColumn<QStringList>("texts");   // in the boxes, in order
    QTest::addColumn<QString>("caption");     // in the keypad's title; empty: no keypad
    QTest::addColumn<int>("logins");
    QTest::addColumn<bool>("signs");

    const QString finalTry = pinstate::finalTryText(kv::device::Secret::Pin);
    const QString refused = "Impossibile effettuare l'operazione di Login!\nPIN errato";
    QTest::newRow("wrong PIN") << qulonglong(0) << qulonglong(0) << QByteArray("11112222")
                               << QStringList() << QStringList{refused}
                               << "PIN Dispositivo di Firma" << 1 << false;
    QTest::newRow("final try, Annulla: nothing sent")
        << qulonglong(CKF_USER_PIN_FINAL_TRY) << qulonglong(0) << QByteArray(kPin)
        << QStringList{"Annulla"} << QStringList{finalTry} << QString() << 0 << false;
    QTest::newRow("final try, Ok")
        << qulonglong(CKF_USER_PIN_FINAL_TRY) << qulonglong(0) << QByteArray(kPin)
        << QStringList{"Ok"} << QStringList{finalTry, "File firmati: 1"} << "(tentativi rimasti: 1)"
        << 1 << true;
    // The counters still say final try after the refusal: one try is left.
    QTest::newRow("final try, wrong PIN")
        << qulonglong(CKF_USER_PIN_FINAL_TRY) << qulonglong(CKR_PIN_INCORRECT)
        << QByteArray("11112222") << QStringList{"Ok"}
        << QStringList{finalTry,
                       refused + "\n\n" + pinstate::lastTryLeftText(kv::device::Secret::Pin)}
        << "(tentativi rimasti: 1)" << 1 << false;
    QTest::newRow("count low") << qulonglong(CKF_USER_PIN_COUNT_LOW) << qulonglong(0)
                               << QByteArray(kPin) << QStringList{"OK"}
                               << QStringList{pinstate::countLowText(kv::device::Secret::Pin),
                                              "File firmati: 1"}
                               << "(pochi tentativi rimasti)" << 1 << true;
    QTest::newRow("locked flag alone is not believed")
        << qulonglong(CKF_USER_PIN_LOCKED) << qulonglong(0) << QByteArray(kPin) << QStringList()
        << QStringList{"File firmati: 1"} << "PIN Dispositivo di Firma" << 1 << true;
    QTest::newRow("locked PIN") << qulonglong(CKF_USER_PIN_LOCKED) << qulonglong(CKR_PIN_LOCKED)
                                << QByteArray(kPin) << QStringList()
                                << QStringList{pinstate::blockedText(kv::device::Secret::Pin)}
                                << "PIN Dispositivo di Firma" << 1 << false;
}

void SigningTokenTest::pinStates()
{
    QFETCH(qulonglong, flags);
    QFETCH(qulonglong, loginFails);
    QFETCH(QByteArray, pin);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, texts);
    QFETCH(QString, caption);
    QFETCH(int, logins);
    QFETCH(bool, signs);
    TokenBed token;
    const QString why = token.setUp({"giulia"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    if (flags != 0)
        token.shim.setTokenFlags(0, CK_FLAGS(flags));
    if (loginFails != 0)
        token.shim.fail("C_Login", CK_RV(loginFails));
    SignedFilesWindow window(VakiPaths(token.bed.home.vakiFolder(), QString()));
    SigningAnswers keypad;
    const QString input = token.document("atto.txt");
    const QStringList before = filesIn(token.bed.work(""));
    QVERIFY(waitForSigning(window, [&] {
        token.bed.boxes.queuePress("Busta .p7m");
        for (const QString& answer : answers)
            token.bed.boxes.queuePress(answer);
        keypad.queuePin(pin);
        token.bed.boxes.queueAccept();
        window.signFiles({input});
    }));
    QStringList seen;
    for (const RecordedBox& box : token.bed.boxes.boxes().mid(1))
        seen << box.text;
    QCOMPARE(seen.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        QVERIFY2(seen[i].contains(texts[i]), qPrintable(seen[i]));
    if (caption.isEmpty()) {
        QVERIFY(keypad.keypadCaptions.isEmpty());
    } else {
        QCOMPARE(keypad.keypadCaptions.size(), 1);
        QVERIFY2(keypad.keypadCaptions[0].contains(caption), qPrintable(keypad.keypadCaptions[0]));
        // The counters' flags give no number but on the final try: none is
        // made up.
        if (flags != CKF_USER_PIN_FINAL_TRY)
            QVERIFY2(!keypad.keypadCaptions[0].contains(QRegularExpression("\\d")),
                     qPrintable(keypad.keypadCaptions[0]));
    }
    QCOMPARE(token.logins(), logins);
    QCOMPARE(QFile::exists(input + ".p7m"), signs);
    if (!signs)
        QCOMPARE(filesIn(token.bed.work("")), before);
    // No PIN is left in any box.
    for (const QString& text : seen)
        QVERIFY(!text.contains(QString::fromLatin1(pin)));
}

void SigningTokenTest::existingOutput_data()
{
    QTest::addColumn<QStringList>("answers"); // to each question, in order
    QTest::addColumn<QString>("chosen");      // the other name given; "vecchia.p7m" exists
    QTest::addColumn<QString>("replaced");    // the old file that holds the new signature
    QTest::addColumn<QString>("written");     // the new signature's file; empty: none
    QTest::addColumn<QString>("summary");
    const QString skipped = "File firmati: 0\nFile saltati: 1\nFile non firmati: 0";
    QTest::newRow("Sostituisci") << QStringList{"Sostituisci"} << QString() << "lettera.txt.p7m"
                                 << "lettera.txt.p7m"
                                 << "File firmati: 1";
    QTest::newRow("Scegli un altro nome") << QStringList{"Scegli un altro nome"}
                                          << "lettera-bis.p7m" << QString() << "lettera-bis.p7m"
                                          << "File firmati: 1";
    QTest::newRow("Salta") << QStringList{"Salta"} << QString() << QString() << QString()
                           << skipped;
    // The other name is taken too: the same question again, for that name.
    QTest::newRow("a taken name, Salta") << QStringList{"Scegli un altro nome", "Salta"}
                                         << "vecchia.p7m" << QString() << QString() << skipped;
    QTest::newRow("a taken name, Sostituisci")
        << QStringList{"Scegli un altro nome", "Sostituisci"} << "vecchia.p7m"
        << "vecchia.p7m"
        << "vecchia.p7m"
        << "File firmati: 1";
}

// The question comes before the device is opened, once for each name that
// is taken; the answer decides where the signature goes, and nothing is
// replaced unasked.
void SigningTokenTest::existingOutput()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, chosen);
    QFETCH(QString, replaced);
    QFETCH(QString, written);
    QFETCH(QString, summary);
    TokenBed token;
    const QString why = token.setUp({"giulia"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    SignedFilesWindow window(VakiPaths(token.bed.home.vakiFolder(), QString()));
    QList<SignedFilesWindow::Choice> asked;
    window.setPathChooser([&](SignedFilesWindow::Choice choice, const QString& proposed) {
        asked << choice;
        return QFileInfo(proposed).dir().filePath(chosen);
    });
    SigningAnswers keypad;
    const QString input = token.document("lettera.txt");
    const QStringList taken{"lettera.txt.p7m", "vecchia.p7m"};
    for (const QString& name : taken) {
        QFile old(token.bed.work(name));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("la firma di ieri");
    }
    QVERIFY(waitForSigning(window, [&] {
        token.bed.boxes.queuePress("Busta .p7m");
        for (const QString& answer : answers)
            token.bed.boxes.queuePress(answer);
        if (!written.isEmpty())
            keypad.queuePin(kPin);
        token.bed.boxes.queueAccept();
        window.signFiles({input});
    }));
    QCOMPARE(asked.size(), int(answers.count("Scegli un altro nome")));
    for (const SignedFilesWindow::Choice choice : asked)
        QCOMPARE(choice, SignedFilesWindow::Choice::SignedOutput);
    const QList<RecordedBox> boxes = token.bed.boxes.boxes();
    QCOMPARE(boxes.size(), int(answers.size()) + 2);
    for (int i = 0; i < answers.size(); ++i) {
        const RecordedBox& question = boxes[i + 1];
        QCOMPARE(question.text, QString("Il file %1 esiste già.\n"
                                        "Cosa fare della firma di lettera.txt?")
                                    .arg(taken[i]));
        QStringList buttons = question.buttons;
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Salta", "Scegli un altro nome", "Sostituisci"}));
    }
    QVERIFY2(boxes.last().text.startsWith(summary), qPrintable(boxes.last().text));
    for (const QString& name : taken)
        QCOMPARE(readAll(token.bed.work(name)) == "la firma di ieri", name != replaced);
    if (written.isEmpty()) {
        QCOMPARE(token.logins(), 0); // the device was not even opened
        QCOMPARE(filesIn(token.bed.work("")),
                 (QStringList{"lettera.txt", "lettera.txt.p7m", "vecchia.p7m"}));
        return;
    }
    QCOMPARE(opensslVerify(token.bed.work(written), QString(), token.bed.fixture("ca.pem")), 0);
    const QList<TreeRow> rows = rowsOf(window, written);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].columns[1], QString("Firma valida"));
}

void SigningTokenTest::expiredCertificateRefused()
{
    TokenBed token;
    const QString why = token.setUp({"expired"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    SignedFilesWindow window(VakiPaths(token.bed.home.vakiFolder(), QString()));
    SigningAnswers keypad;
    const QString input = token.document("scaduto.txt");
    QVERIFY(waitForSigning(window, [&] {
        token.bed.boxes.queuePress("Busta .p7m");
        token.bed.boxes.queueAccept();
        window.signFiles({input});
    }));
    const QList<RecordedBox> boxes = token.bed.boxes.boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].icon, QMessageBox::Warning);
    // Its dates, as the certificate holds them.
    const QRegularExpression dates(R"(valido dal (\d\d/\d\d/\d{4}) al (\d\d/\d\d/\d{4}))");
    const QRegularExpressionMatch match = dates.match(boxes[1].text);
    QVERIFY2(boxes[1].text.contains("non è valido oggi") && boxes[1].text.contains("ANNA") &&
                 match.hasMatch(),
             qPrintable(boxes[1].text));
    QCOMPARE(match.captured(1), certificateDay(token.bed.fixture("expired.der"), false));
    QCOMPARE(match.captured(2), certificateDay(token.bed.fixture("expired.der"), true));
    QVERIFY(keypad.keypadCaptions.isEmpty());
    QCOMPARE(token.logins(), 0);
    QCOMPARE(filesIn(token.bed.work("")), QStringList{"scaduto.txt"});
}

// A certificate whose dates cannot be read is not called expired: the
// keypad comes, as the worker's own rule has it (here answered "Annulla").
void SigningTokenTest::unreadableDatesAreNotExpired()
{
    TokenBed token;
    const QString why = token.setUp({});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QByteArray broken = withUnreadableEnd(readAll(token.bed.fixture("giulia.der")));
    QVERIFY(!broken.isEmpty());
    char from[16] = {};
    char until[16] = {};
    QByteArray probe = broken;
    QVERIFY(kvGetCertDate(reinterpret_cast<unsigned char*>(probe.data()), probe.size(), from,
                          until) != 0);
    QVERIFY2(token.hsm.writeCertificate("Marvok", broken, "01", "giulia") &&
                 token.hsm.writePrivateKey("Marvok", kPin, token.bed.fixture("giulia.key"), "01",
                                           "giulia"),
             qPrintable(token.hsm.lastError()));
    SignedFilesWindow window(VakiPaths(token.bed.home.vakiFolder(), QString()));
    SigningAnswers keypad;
    const QString input = token.document("senzadate.txt");
    QVERIFY(waitForSigning(window, [&] {
        token.bed.boxes.queuePress("Busta .p7m");
        keypad.queuePin(QByteArray()); // "Annulla" on the keypad
        window.signFiles({input});
    }));
    const QList<RecordedBox> boxes = token.bed.boxes.boxes();
    for (const RecordedBox& box : boxes)
        QVERIFY2(!box.text.contains("non è valido oggi"), qPrintable(box.text));
    QCOMPARE(boxes.size(), 1); // the form only
    QCOMPARE(keypad.keypadCaptions.size(), 1);
    QCOMPARE(token.logins(), 0);
    QCOMPARE(filesIn(token.bed.work("")), QStringList{"senzadate.txt"});
}

// "Annulla" while a large file is being signed: no signed file, no
// temporary one, the document as it was, the library's session closed.
void SigningTokenTest::cancelMidway()
{
    TokenBed token;
    const QString why = token.setUp({"giulia"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    ProgressGate gate; // outlives the window, whose worker it may hold
    const VakiPaths paths(token.bed.home.vakiFolder(), QString());
    SignedFilesWindow window(paths);
    window.setSigningWorkerFactory(gate.factory(paths.atrTable()));
    window.show();
    SigningAnswers keypad;
    const QString input = token.bed.work("grande.bin");
    {
        QFile big(input);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("inizio");
        QVERIFY(big.resize(qint64(1) << 30)); // sparse: no room, no time
    }
    const QDateTime modified = QFileInfo(input).lastModified();
    auto* fileBar = window.findChild<QProgressBar*>("signFileBar");
    auto* cancel = window.findChild<QPushButton*>("signCancelButton");
    bool cancelled = false;
    QVERIFY(waitForSigning(window, [&] {
        token.bed.boxes.queuePress("Busta .p7m");
        keypad.queuePin(kPin);
        token.bed.boxes.queueAccept();
        window.signFiles({input});
        // The engine is held mid-way through the file until the click.
        QTRY_VERIFY_WITH_TIMEOUT(gate.holding() && fileBar->value() > 0 && fileBar->value() < 1000,
                                 60000);
        QVERIFY(cancel->isVisible() && cancel->isEnabled());
        cancel->click();
        gate.open();
        cancelled = true;
    }));
    QVERIFY(cancelled);
    QCOMPARE(filesIn(token.bed.work("")), QStringList{"grande.bin"});
    QCOMPARE(QFileInfo(input).size(), qint64(1) << 30);
    QCOMPARE(QFileInfo(input).lastModified(), modified);
    QCOMPARE(readAll(input).left(6), QByteArray("inizio"));
    const QString summary = token.bed.boxes.boxes().last().text;
    QVERIFY2(summary.contains("grande.bin: annullato"), qPrintable(summary));
    QCOMPARE(kvGetSlot(), 0xFFFFFFFFUL); // no session is left open
}

// While a batch signs, the main window's commands that open the device are
// disabled, and enabled again once the session is closed.
void SigningTokenTest::mainWindowWaitsForTheBatch()
{
    TokenBed token;
    const QString why = token.setUp({"giulia"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString marker = token.bed.work("firma-in-corso");
    token.shim.holdSign(marker);
    duraruvo main;
    main.show();
    main.openSignedFiles({});
    auto* window = main.findChild<SignedFilesWindow*>();
    QVERIFY(window != nullptr);
    SigningAnswers keypad;
    const QString input = token.document("attesa.txt");
    const QStringList deviceActs{"verificaAct",    "cambioPINAct", "sbloccoAct",
                                 "attivazioneAct", "leggiCertAct", "lettoreAct"};
    auto enabled = [&] {
        QStringList on;
        for (const QString& name : deviceActs)
            if (main.findChild<QAction*>(name)->isEnabled())
                on << name;
        return on;
    };
    QCOMPARE(enabled(), deviceActs);
    QTimer releaser;
    connect(&releaser, &QTimer::timeout, [&] { QFile::remove(marker); });
    QVERIFY(waitForSigning(*window, [&] {
        token.bed.boxes.queuePress("Busta .p7m");
        keypad.queuePin(kPin);
        token.bed.boxes.queueAccept();
        window->signFiles({input});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
        QCOMPARE(enabled(), QStringList());
        QVERIFY(!window->findChild<QAction*>("signAct")->isEnabled());
        // C_Sign is called twice (the length, then the signature): each
        // call waits on the marker again.
        releaser.start(10);
    }));
    QCOMPARE(enabled(), deviceActs);
    QVERIFY(QFile::exists(input + ".p7m"));
}

// Files dropped on the window: a signed file is opened, any other file is
// offered for signing (here "Annulla": nothing is written).
void SigningTokenTest::droppedDocumentIsOfferedForSigning()
{
    TokenBed token;
    const QString why = token.setUp({"giulia"});
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    SignedFilesWindow window(VakiPaths(token.bed.home.vakiFolder(), QString()));
    const QString document = token.document("relazione.txt");
    const QString signedFile = token.bed.work("ricevuto.txt.p7m");
    QVERIFY(QFile::copy(token.bed.fixture("attached.p7m"), signedFile));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(document), QUrl::fromLocalFile(signedFile)});
    token.bed.boxes.queuePress("Annulla");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 30000);
    const QList<RecordedBox> boxes = token.bed.boxes.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QString("Firma di relazione.txt con il dispositivo di firma."));
    QCOMPARE(boxes[0].defaultButton, QString("Busta .p7m"));
    QCOMPARE(rowsOf(window, "ricevuto.txt.p7m").size(), 2);
    QVERIFY(rowsOf(window, "relazione.txt").isEmpty());
    QCOMPARE(token.logins(), 0);
    QCOMPARE(filesIn(token.bed.work("")), (QStringList{"relazione.txt", "ricevuto.txt.p7m"}));
}

int runSigningTokenTest(int argc, char** argv)
{
    SigningTokenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signingtoken.moc"
