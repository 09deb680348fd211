// Signing from the window on the virtual CNS card in the vpcd reader,
// through Debian's opensc-pkcs11.so as installed: RSA-1024 and RSA-2048,
// one PIN (the authentication key only: used after the question) and two
// (the signature key of the PIN CNS1, the default); every operation of the
// window, the card's log showing one VERIFY with the PIN for a whole batch
// (VERIFY-STATUS, which sends none, asks only for the tries left).
#include <QProgressBar>
#include <QtTest>

#include "paths/vakipaths.h"
#include "signbed.h"
#include "tests/dialogs/cns/cnsbed.h"

class SigningCardsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyOperation_data();
    void everyOperation();
    void authenticationOnlyRefused();
    void cardPulledOutMidway();

private:
    cnsbed::Cards cards;
};

void SigningCardsTest::everyOperation_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("twoPins");
    QTest::newRow("RSA-1024, one PIN") << 1024 << false;
    QTest::newRow("RSA-2048, one PIN") << 2048 << false;
    QTest::newRow("RSA-1024, two PINs") << 1024 << true;
    QTest::newRow("RSA-2048, two PINs") << 2048 << true;
}

void SigningCardsTest::everyOperation()
{
    QFETCH(int, bits);
    QFETCH(bool, twoPins);
    const QString why = cnsbed::missing();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(cards.make(bits, &error, twoPins), qPrintable(error));
    cnsbed::Card card(cards.freshCopy(bits, twoPins));
    QVERIFY2(card.insert(&error), qPrintable(error));

    WindowBed bed;
    const VakiPaths paths(bed.home.vakiFolder(), QString());
    cnsbed::useShippedTable(paths);
    SignedFilesWindow window(paths);
    int verifies = 0;
    DeviceUse device;
    device.pin = twoPins ? cnsbed::signaturePin : cnsbed::pin;
    device.caFile = card.folder() + "/ca.pem";
    device.holder = "MARIO ROSSI";
    device.askAuthentication = !twoPins;
    device.certificate = card.folder() + (twoPins ? "/cns1.der" : "/cns0.der");
    device.caption = twoPins ? "PIN CNS1" : "PIN CNS0";
    device.pinsSent = [&] {
        const int all = static_cast<int>(card.log().filter(QRegularExpression("^VERIFY ")).size());
        const int since = all - verifies;
        verifies = all;
        return since;
    };
    exerciseDevice(bed, window, device);
    if (QTest::currentTestFailed())
        return;
    if (!twoPins) {
        // The question said the signature is not a qualified one.
        bool asked = false;
        for (const RecordedBox& box : bed.boxes.boxes())
            asked = asked || (box.text.contains("non contiene un certificato di firma") &&
                              box.text.contains("NON è una firma qualificata"));
        QVERIFY(asked);
    }
}

// An authentication-only card: "Annulla" at the question, and nothing is
// sent to the card or written.
void SigningCardsTest::authenticationOnlyRefused()
{
    const QString why = cnsbed::missing();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(cards.make(1024, &error, false), qPrintable(error));
    cnsbed::Card card(cards.freshCopy(1024, false));
    QVERIFY2(card.insert(&error), qPrintable(error));
    WindowBed bed;
    const VakiPaths paths(bed.home.vakiFolder(), QString());
    cnsbed::useShippedTable(paths);
    SignedFilesWindow window(paths);
    SigningAnswers keypad;
    const QString input = bed.work("nota.txt");
    QVERIFY(QFile::copy(bed.fixture("content.txt"), input));
    QVERIFY(waitForSigning(window, [&] {
        bed.boxes.queuePress("Busta .p7m");
        bed.boxes.queuePress("Annulla");
        window.signFiles({input});
    }));
    const QList<RecordedBox> boxes = bed.boxes.boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].defaultButton, QString("Annulla"));
    QVERIFY2(boxes[1].text.contains("non contiene un certificato di firma"),
             qPrintable(boxes[1].text));
    QVERIFY(keypad.keypadCaptions.isEmpty());
    QVERIFY(card.log().filter(QRegularExpression("^VERIFY ")).isEmpty());
    QCOMPARE(filesIn(bed.work("")), QStringList{"nota.txt"});
}

// The card taken out while the first of two files is being hashed: the
// summary says so for both, nothing is written, and the window does not hang.
void SigningCardsTest::cardPulledOutMidway()
{
    const QString why = cnsbed::missing();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(cards.make(1024, &error, true), qPrintable(error));
    cnsbed::Card card(cards.freshCopy(1024, true));
    QVERIFY2(card.insert(&error), qPrintable(error));
    WindowBed bed;
    const VakiPaths paths(bed.home.vakiFolder(), QString());
    cnsbed::useShippedTable(paths);
    ProgressGate gate; // outlives the window, whose worker it may hold
    SignedFilesWindow window(paths);
    window.setSigningWorkerFactory(gate.factory(paths.atrTable()));
    SigningAnswers keypad;
    const QString big = bed.work("grande.bin");
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(1) << 30));
    }
    const QString small = bed.work("piccolo.txt");
    QVERIFY(QFile::copy(bed.fixture("content.txt"), small));
    auto* fileBar = window.findChild<QProgressBar*>("signFileBar");
    QVERIFY(waitForSigning(window, [&] {
        bed.boxes.queuePress("Busta .p7m");
        keypad.queuePin(cnsbed::signaturePin);
        bed.boxes.queueAccept();
        window.signFiles({big, small});
        // Out while the first file is still being read, before the card
        // is asked to sign it.
        QTRY_VERIFY_WITH_TIMEOUT(gate.holding() && fileBar->value() > 0 && fileBar->value() < 1000,
                                 60000);
        QVERIFY(card.pullOut());
        gate.open();
    }));
    const QString summary = bed.boxes.boxes().last().text;
    QVERIFY2(summary.startsWith("File firmati: 0\nFile saltati: 0\nFile non firmati: 2") &&
                 summary.count("rimosso dal lettore") == 2,
             qPrintable(summary));
    QCOMPARE(filesIn(bed.work("")), (QStringList{"grande.bin", "piccolo.txt"}));
}

int runSigningCardsTest(int argc, char** argv)
{
    SigningCardsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signingcards.moc"
