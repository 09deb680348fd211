// vakifirma on the virtual CNS card as a card holder's machine meets it: the
// card in "Virtual PCD 00 00", stored as the reader in ~/.vaki/vaki.ini, the
// shipped atr.ini in ~/.vaki, Debian's opensc-pkcs11.so as installed, the PIN
// through --pin-fd. Every file it writes is checked by its own verify and by
// the openssl command against the card's authority; what reached the card
// is read from the card's log and state.
//
// OpenSC makes one token per PIN of a CNS card, each named by the reader: the
// card's own PIN (CNS0) guards the authentication key, CKA_ID 01, whose
// certificate is no signature certificate; a card with two PINs keeps its
// signature key, CKA_ID 10, under the second one (CNS1), in a token of its
// own after the first.
#include <algorithm>
#include <memory>

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "paths/vakipaths.h"
#include "testbed/cnscard/cnscard.h"
#include "testbed/virtualcard.h"
#include "tests/dialogs/cns/cnsbed.h"
#include "tests/support/opensslverify.h"
#include "tests/support/temphome.h"
#include "vakifirmarun.h"

namespace {

const QString kAuthenticationKey = "hex:01";

// A card in the test: its size, whether it has the signature PIN, and which
// key vakifirma is to use.
struct Use
{
    int bits = 0;
    bool twoPins = false;
    QStringList keyOptions;   // --id, or nothing for the default key
    QString certificate;      // the certificate of that key in the card folder
    QByteArray secret;        // its PIN
    QString pinReference;     // in the card's log: "90" for CNS0, "9A" for CNS1
    QByteArray triesKey;      // that PIN's tries in the card's state
    QByteArray otherTriesKey; // the other PIN's, empty for a card with one PIN
};

// The authentication key of any card (the only key of a card with one PIN),
// and the signature key, chosen by default, of a card with two.
Use authenticationKey(int bits, bool twoPins = false)
{
    Use use;
    use.bits = bits;
    use.twoPins = twoPins;
    use.keyOptions = {"--id", kAuthenticationKey};
    use.certificate = "cns0.der";
    use.secret = cnsbed::pin;
    use.pinReference = "90";
    use.triesKey = "cns0.pin.tries";
    use.otherTriesKey = twoPins ? "cns1.pin.tries" : "";
    return use;
}

Use signatureKey(int bits)
{
    Use use;
    use.bits = bits;
    use.twoPins = true;
    use.certificate = "cns1.der";
    use.secret = cnsbed::signaturePin;
    use.pinReference = "9A";
    use.triesKey = "cns1.pin.tries";
    use.otherTriesKey = "cns0.pin.tries";
    return use;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Use)

class TestVakifirmaOpensc : public QObject
{
    Q_OBJECT

    cnsbed::Cards cards;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<cnsbed::Card> card;
    std::unique_ptr<cnsbed::Card> otherCard;     // a CNS card in "Virtual PCD 00 01"
    std::unique_ptr<VirtualCard> otherPlainCard; // or a card that only looks like one
    std::unique_ptr<QTemporaryDir> work;
    QString trusted; // --ca-dir: the card's authority alone

    void insert(int bits, bool twoPins)
    {
        card = std::make_unique<cnsbed::Card>(cards.freshCopy(bits, twoPins));
        QString error;
        QVERIFY2(card->insert(&error), qPrintable(error));
        trusted = work->filePath("trusted");
        QVERIFY(card->trustOnlyItsAuthority(trusted));
    }

    VakifirmaRun vakifirma(const QStringList& arguments, const QByteArray& secret)
    {
        return runVakifirma(arguments, secret + "\n");
    }

    // The PIN commands the card logged.
    QStringList pinLines() const { return card->log().filter(QRegularExpression("^VERIFY")); }

    // Both verdicts on a file vakifirma wrote: ours (`signatures` valid
    // signatures, `counterSignatures` valid counter-signatures, every issuer
    // trusted) and the openssl command's, whose signers must be `expected`.
    void checkSigned(const QString& signedFile, const QString& content, int signatures,
                     int counterSignatures, const QList<QByteArray>& expected)
    {
        QStringList arguments = {"verify", "--no-revocation", "--ca-dir", trusted, signedFile};
        if (!content.isEmpty())
            arguments.insert(1, "--content=" + content);
        const VakifirmaRun ours = runVakifirma(arguments);
        QVERIFY2(ours.exitCode == 0, describe(ours));
        QVERIFY2(ours.out.contains("Firme: " + QByteArray::number(signatures) + "\n"),
                 describe(ours));
        QCOMPARE(ours.out.count("Firmatario: MARIO ROSSI"), signatures + counterSignatures);
        QCOMPARE(ours.out.count("Controfirma"), counterSignatures);
        QVERIFY2(!ours.out.contains("NON VALIDA"), describe(ours));

        QByteArray errors;
        QList<QByteArray> signers;
        QVERIFY2(
            opensslVerifies(signedFile, content, card->folder() + "/ca.pem", &errors, &signers),
            errors.constData());
        // In no particular order: openssl lists them as it finds them.
        QList<QByteArray> wanted = expected;
        std::sort(signers.begin(), signers.end());
        std::sort(wanted.begin(), wanted.end());
        QCOMPARE(signers, wanted);
    }

    void checkNothingLeaked(const QList<VakifirmaRun>& runs)
    {
        QByteArray seen = home->log() + readFile(home->vakiFolder() + "/vaki.ini");
        for (const VakifirmaRun& run : runs)
            seen += run.out + run.err;
        for (const QByteArray& secret : cnsbed::all)
            QVERIFY2(!seen.contains(secret), secret.constData());
    }

private slots:
    void initTestCase()
    {
        const QString why = cnsbed::missing();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QString error;
        for (int bits : {1024, 2048}) {
            for (bool twoPins : {false, true})
                QVERIFY2(cards.make(bits, &error, twoPins), qPrintable(error));
        }
    }
    void init()
    {
        home = std::make_unique<TempHome>();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(home->vakiFolder()));
        cnsbed::useShippedTable(VakiPaths(home->vakiFolder(), QString()));
    }
    void cleanup()
    {
        otherPlainCard.reset();
        otherCard.reset();
        card.reset();
        work.reset();
        home.reset();
    }

    void signsAddsAndCounterSigns_data()
    {
        QTest::addColumn<Use>("use");
        QTest::addColumn<Use>("adding"); // the key of add-signer and countersign
        for (int bits : {1024, 2048}) {
            const QString rsa = QString("RSA-%1, ").arg(bits);
            QTest::newRow(qPrintable(rsa + "one PIN, --id " + kAuthenticationKey))
                << authenticationKey(bits) << authenticationKey(bits);
            // The second signer uses the key of the first slot: --id finds
            // it there as the default choice found the other in the second.
            QTest::newRow(qPrintable(rsa + "two PINs, default key"))
                << signatureKey(bits) << authenticationKey(bits, true);
        }
    }
    // Signed, attached and detached; a signer added; a counter-signature:
    // every file holds for both verifiers, with the certificate of the key
    // that was to sign.
    void signsAddsAndCounterSigns()
    {
        QFETCH(Use, use);
        QFETCH(Use, adding);
        insert(use.bits, use.twoPins);
        const QString input = work->filePath("contratto.txt");
        QVERIFY(QFile::copy(fixture("content.txt"), input));
        const QByteArray signerCert = readFile(card->folder() + "/" + use.certificate);
        const QByteArray addedCert = readFile(card->folder() + "/" + adding.certificate);
        QVERIFY(!signerCert.isEmpty() && !addedCert.isEmpty());
        QList<VakifirmaRun> runs;

        runs << vakifirma(
            QStringList{"sign", "--pin-fd", "0"} + use.keyOptions + QStringList{input}, use.secret);
        QVERIFY2(runs.last().exitCode == 0, describe(runs.last()));
        const QString attached = input + ".p7m";
        checkSigned(attached, QString(), 1, 0, {signerCert});

        runs << vakifirma(QStringList{"sign", "--detached", "--pin-fd", "0"} + use.keyOptions +
                              QStringList{input},
                          use.secret);
        QVERIFY2(runs.last().exitCode == 0, describe(runs.last()));
        checkSigned(input + ".p7s", input, 1, 0, {signerCert});

        runs << vakifirma(QStringList{"add-signer", "--pin-fd", "0"} + adding.keyOptions +
                              QStringList{attached},
                          adding.secret);
        QVERIFY2(runs.last().exitCode == 0, describe(runs.last()));
        checkSigned(attached, QString(), 2, 0, {signerCert, addedCert});

        runs << vakifirma(QStringList{"countersign", "--signer", "1", "--pin-fd", "0"} +
                              adding.keyOptions + QStringList{attached},
                          adding.secret);
        QVERIFY2(runs.last().exitCode == 0, describe(runs.last()));
        checkSigned(attached, QString(), 2, 1, {signerCert, addedCert});

        // Each action sent its PIN once, to the PIN of its key, and signed
        // once with that key.
        const QStringList verifies = card->log().filter(QRegularExpression("^VERIFY "));
        QCOMPARE(verifies, (QStringList{"VERIFY " + use.pinReference + " 9000",
                                        "VERIFY " + use.pinReference + " 9000",
                                        "VERIFY " + adding.pinReference + " 9000",
                                        "VERIFY " + adding.pinReference + " 9000"}));
        QCOMPARE(card->log().filter(QRegularExpression("^PSO-")).size(), 4);
        checkNothingLeaked(runs);
    }

    void lockedUntilTheFirstPin_data()
    {
        QTest::addColumn<Use>("use");
        QTest::newRow("RSA-1024, one PIN") << authenticationKey(1024);
        QTest::newRow("RSA-2048, two PINs") << signatureKey(2048);
    }
    // OpenSC reports every CNS PIN locked from the insertion until a PIN is
    // sent; the first action after the insertion signs all the same, says
    // nothing of a lock, and asks the card (not OpenSC) for the tries left.
    void lockedUntilTheFirstPin()
    {
        QFETCH(Use, use);
        insert(use.bits, use.twoPins);
        const QString tokens = cnsbed::openscSlots();
        QVERIFY2(tokens.contains("user PIN locked"), qPrintable(tokens));
        QVERIFY(card->log().isEmpty());

        const VakifirmaRun run =
            vakifirma(QStringList{"sign", "--pin-fd", "0"} + use.keyOptions +
                          QStringList{fixture("content.txt"), work->filePath("firmato.p7m")},
                      use.secret);
        QVERIFY2(run.exitCode == 0, describe(run));
        QCOMPARE(run.err, QByteArray());
        const QStringList lines = pinLines();
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
        QVERIFY2(lines.first().startsWith("VERIFY-STATUS " + use.pinReference + " 63C3"),
                 qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), "VERIFY " + use.pinReference + " 9000");
        QCOMPARE(lines.filter(QRegularExpression("^VERIFY ")).size(), 1);
    }

    void finalTryNotSentThroughPinFd_data()
    {
        QTest::addColumn<Use>("use");
        for (int bits : {1024, 2048}) {
            const QString rsa = QString("RSA-%1, ").arg(bits);
            QTest::newRow(qPrintable(rsa + "one PIN")) << authenticationKey(bits);
            QTest::newRow(qPrintable(rsa + "two PINs, signature PIN")) << signatureKey(bits);
        }
    }
    // Two wrong PINs, each run a fresh OpenSC that knows nothing of the
    // earlier ones: the card's counter warns after the second, and the third
    // run does not send the PIN without --final-try; with it, it signs.
    void finalTryNotSentThroughPinFd()
    {
        QFETCH(Use, use);
        insert(use.bits, use.twoPins);
        const QString output = work->filePath("firmato.p7m");
        const QStringList sign = QStringList{"sign", "--pin-fd", "0"} + use.keyOptions +
                                 QStringList{fixture("content.txt"), output};
        const QString errato = "Accesso al dispositivo non riuscito: PIN errato (codice 0xa0)";
        const QString oneLeft = "resta un solo tentativo e un altro PIN errato blocca il PIN";
        QList<VakifirmaRun> runs;

        runs << vakifirma(sign, cnsbed::wrong);
        QVERIFY2(runs.last().exitCode == 6, describe(runs.last()));
        QCOMPARE(QString::fromUtf8(runs.last().err), "vakifirma: " + errato + "\n");
        runs << vakifirma(sign, cnsbed::wrong);
        QVERIFY2(runs.last().exitCode == 6, describe(runs.last()));
        QCOMPARE(QString::fromUtf8(runs.last().err),
                 "vakifirma: " + errato + "; " + oneLeft + "\n");
        QCOMPARE(card->tries(use.triesKey), 1);

        const int before = card->log().size();
        runs << vakifirma(sign, use.secret);
        QVERIFY2(runs.last().exitCode == 6, describe(runs.last()));
        QVERIFY2(runs.last().err.contains("PIN non inviato: " + oneLeft.toUtf8()),
                 describe(runs.last()));
        const QStringList asked = card->log().mid(before);
        QVERIFY2(!asked.isEmpty() && asked.filter(QRegularExpression("^VERIFY-STATUS ")) == asked,
                 qPrintable(asked.join('\n')));
        QCOMPARE(card->tries(use.triesKey), 1);
        QVERIFY(!QFile::exists(output));

        runs << vakifirma(QStringList{sign[0], "--final-try"} + sign.mid(1), use.secret);
        QVERIFY2(runs.last().exitCode == 0, describe(runs.last()));
        QCOMPARE(card->tries(use.triesKey), 3);
        if (!use.otherTriesKey.isEmpty())
            QCOMPARE(card->tries(use.otherTriesKey), 3);
        checkSigned(output, QString(), 1, 0, {readFile(card->folder() + "/" + use.certificate)});
        checkNothingLeaked(runs);
    }

    void pinsCountedApart_data()
    {
        QTest::addColumn<Use>("spent"); // two wrong PINs for this key's PIN
        QTest::addColumn<Use>("other"); // then this key signs without a question
        QTest::newRow("card's PIN spent, signature key signs")
            << authenticationKey(2048, true) << signatureKey(2048);
        QTest::newRow("signature PIN spent, authentication key signs")
            << signatureKey(2048) << authenticationKey(2048, true);
    }
    // On a card with two PINs the tries that count are those of the PIN of
    // the chosen key, not those of the other PIN.
    void pinsCountedApart()
    {
        QFETCH(Use, spent);
        QFETCH(Use, other);
        insert(spent.bits, true);
        for (int i = 0; i < 2; ++i) {
            const VakifirmaRun run =
                vakifirma(QStringList{"sign", "--force", "--pin-fd", "0"} + spent.keyOptions +
                              QStringList{fixture("content.txt"), work->filePath("firmato.p7m")},
                          cnsbed::wrong);
            QVERIFY2(run.exitCode == 6, describe(run));
        }
        QCOMPARE(card->tries(spent.triesKey), 1);

        const VakifirmaRun run =
            vakifirma(QStringList{"sign", "--pin-fd", "0"} + other.keyOptions +
                          QStringList{fixture("content.txt"), work->filePath("firmato.p7m")},
                      other.secret);
        QVERIFY2(run.exitCode == 0, describe(run));
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(card->tries(spent.triesKey), 1);
        QCOMPARE(card->tries(other.triesKey), 3);
        checkSigned(work->filePath("firmato.p7m"), QString(), 1, 0,
                    {readFile(card->folder() + "/" + other.certificate)});
    }

    void otherCardInTheSecondReader_data()
    {
        QTest::addColumn<QString>("other"); // "plain": a card with a CNS ATR and nothing in it
        QTest::addColumn<bool>("otherTwoPins");
        QTest::newRow("card with a CNS ATR only") << "plain" << false;
        QTest::newRow("CNS card with one PIN") << "cns" << false;
        QTest::newRow("CNS card with two PINs") << "cns" << true;
    }
    // Another card in "Virtual PCD 00 01" gives OpenSC slots of its own (it
    // numbers them by reader, four to a reader: 0 and 1 for the stored
    // reader's card, 4 and on for the other): the key is still that of the
    // stored reader's card, and with --reader the other card's, past the two
    // slots of the first.
    void otherCardInTheSecondReader()
    {
        QFETCH(QString, other);
        QFETCH(bool, otherTwoPins);
        const Use use = signatureKey(2048);
        QString error;
        if (other == "plain") {
            otherPlainCard = std::make_unique<VirtualCard>(cns::CnsCard::atr(1024), 1);
            QVERIFY2(otherPlainCard->insert(), qPrintable(otherPlainCard->error()));
        } else {
            otherCard = std::make_unique<cnsbed::Card>(cards.freshCopy(1024, otherTwoPins), 1);
            QVERIFY2(otherCard->insert(&error), qPrintable(error));
        }
        insert(use.bits, use.twoPins);

        const QString output = work->filePath("firmato.p7m");
        VakifirmaRun run = vakifirma(
            QStringList{"sign", "--pin-fd", "0", fixture("content.txt"), output}, use.secret);
        QVERIFY2(run.exitCode == 0, describe(run));
        checkSigned(output, QString(), 1, 0, {readFile(card->folder() + "/cns1.der")});
        if (!otherCard)
            return;
        QCOMPARE(otherCard->log(), QStringList());

        // The other card's key, through --reader: its own CNS0 key, or the
        // signature key of its second slot.
        const int before = card->log().size();
        const Use theirs = otherTwoPins ? signatureKey(1024) : authenticationKey(1024);
        run = vakifirma(QStringList{"sign", "--force", "--reader", VirtualCard::readerName(1),
                                    "--pin-fd", "0"} +
                            theirs.keyOptions + QStringList{fixture("content.txt"), output},
                        theirs.secret);
        QVERIFY2(run.exitCode == 0, describe(run));
        QCOMPARE(card->log().size(), before);
        QCOMPARE(otherCard->log().filter(QRegularExpression("^VERIFY ")),
                 QStringList{"VERIFY " + theirs.pinReference + " 9000"});
        QByteArray errors;
        QList<QByteArray> signers;
        QVERIFY2(
            opensslVerifies(output, QString(), otherCard->folder() + "/ca.pem", &errors, &signers),
            errors.constData());
        QCOMPARE(signers,
                 QList<QByteArray>{readFile(otherCard->folder() + "/" + theirs.certificate)});
    }
};

QTEST_GUILESS_MAIN(TestVakifirmaOpensc)
#include "tst_vakifirmaopensc.moc"
