// OpenSC's own CNS driver drives the virtual CNS card: Debian's
// opensc-pkcs11.so, with its configuration as installed, against the card in
// the machine's vpcd reader "Virtual PCD 00 00". What the module reports is
// checked through PKCS#11, what reached the card through its state file and
// log, and signatures with OpenSSL against the card's certificate.
#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "cardfolder.h"
#include "openscmodule.h"
#include "testbed/cnscard/cnscard.h"
#include "testbed/virtualcard.h"

namespace {

// kPin and kPuk are not passed to cardfolder::make(), so they have to equal what a card made
// without PIN options carries; the kSignature pair is handed over in initTestCase().
const QByteArray kPin("12345678");
const QByteArray kPuk("87654321");
const QByteArray kSignaturePin("24681357");
const QByteArray kSignaturePuk("75318642");
// Has to differ from both PINs above and from the 24242424 the tests change to, or the tries
// counted below come out wrong.
const QByteArray kWrong("11111111");
const QByteArray kMessage("Contratto di prova, firmato con la carta virtuale");

} // namespace

// The module is loaded once, while each test inserts its own copy of a card folder, so used-up
// tries and changed PINs do not carry over from one test to the next. The card's state and log are
// read from that copy, independently of what the module answers.
class TestCnsCardOpensc : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: the card folders outlive the card and the module.
    QTemporaryDir dir;
    std::optional<OpenscModule> module;
    std::optional<VirtualCard> card;
    QString folder;
    // Numbers the copies, data rows included: the first insert() works in card1, the second in
    // card2.
    int run = 0;

    // Puts a fresh copy of the card folder `name` into the reader and
    // initialises the module.
    void insert(const QString& name)
    {
        folder = dir.filePath(QString("card%1").arg(++run));
        QVERIFY(cardfolder::copy(dir.filePath(name), folder));
        insertAgain();
    }
    // The card of `folder` into the reader again, the module initialised anew.
    void insertAgain()
    {
        QString error;
        auto cns = cns::CnsCard::open(folder, &error);
        QVERIFY2(cns, qPrintable(error));
        // Asks for the key size while cns still holds the card; the next line gives it away.
        const QByteArray atr = cns::CnsCard::atr(cns->rsaBits());
        card.emplace(atr, 0, std::move(cns));
        // The card is in the reader before the module starts, so the tests look for its slots
        // straight away and wait for no insertion.
        QVERIFY2(card->insert(), qPrintable(card->error()));
        QCOMPARE(module->initialize(), CKR_OK);
    }
    void pullOut()
    {
        // The module lets go before the card leaves. It also has to be finalised for
        // insertAgain(), where a second C_Initialize would not return CKR_OK.
        module->finalize();
        QVERIFY2(card->remove(), qPrintable(card->error()));
    }
    // The slot of the card's token for the PIN named `pin`.
    CK_SLOT_ID slotFor(const QString& pin = "CNS0")
    {
        for (CK_SLOT_ID slot : module->slotsWithToken()) {
            const CK_TOKEN_INFO info = module->tokenInfo(slot);
            // OpenSC ends the label with the PIN's name: "MARIO ROSSI (PIN CNS0)" matches pin
            // "CNS0", whoever the holder is.
            if (OpenscModule::text(info.label, sizeof info.label).endsWith("(PIN " + pin + ")"))
                return slot;
        }
        // No token for that PIN. 0 would not do as the answer, since it can be a real slot number.
        return CK_UNAVAILABLE_INFORMATION;
    }
    // Asks the module anew at each call, so the flags reflect the logins made so far.
    CK_FLAGS tokenFlags() { return module->tokenInfo(slotFor()).flags; }
    QStringList log() const { return cardfolder::log(folder); }
    QByteArray state(const QByteArray& key) const { return cardfolder::state(folder, key); }

    // Rows shared by the tests that run for both key sizes; "card" is the name of a folder made in
    // initTestCase().
    static void sizes()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("bits");
        QTest::newRow("RSA-1024") << "rsa1024" << 1024;
        QTest::newRow("RSA-2048") << "rsa2048" << 2048;
    }

private slots:
    void initTestCase()
    {
        QString why;
        // A skip in initTestCase() skips the whole class, so a machine without the reader or the
        // module reports no failures.
        if (!VirtualCard::vpcdAvailable(&why))
            QSKIP(qPrintable(why));
        // The configuration as installed, whatever the caller's environment.
        qunsetenv("OPENSC_CONF");
        module.emplace();
        if (!module->isLoaded())
            QSKIP(qPrintable(module->error()));
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY2(cardfolder::make(dir.filePath("rsa1024"), {"--bits", "1024"}, &error),
                 qPrintable(error));
        QVERIFY2(cardfolder::make(dir.filePath("rsa2048"), {"--bits", "2048"}, &error),
                 qPrintable(error));
        QVERIFY2(cardfolder::make(
                     dir.filePath("twopins"),
                     {"--bits", "2048", "--cns1", "--pin1", kSignaturePin, "--puk1", kSignaturePuk},
                     &error),
                 qPrintable(error));
        // Debian's configuration as installed, plus the PUK unblock of the
        // PKCS#11 standard: C_Login as SO with the PUK, then C_InitPIN.
        QFile installed("/etc/opensc/opensc.conf");
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QByteArray conf = installed.readAll();
        // The new block must stand inside "app default". If the installed file words that line
        // differently, the check below stops the tests here.
        const int app = conf.indexOf("app default {");
        QVERIFY(app >= 0);
        // The marker is 13 characters long: found at 100, the block goes in at 113, just after the
        // brace.
        conf.insert(app + int(qstrlen("app default {")),
                    "\n\tpkcs11 {\n\t\tuser_pin_unblock_style = init_pin_in_so_session;\n\t}\n");
        QFile unblocking(dir.filePath("opensc-unblock.conf"));
        QVERIFY(unblocking.open(QIODevice::WriteOnly));
        // Complete on disk once the file closes at the end of this function, before
        // blockAndUnblock() points OPENSC_CONF at it.
        unblocking.write(conf);
    }
    void cleanup()
    {
        // Runs after a failed test too. The module is finalised before the card goes, and the
        // variable is cleared so that blockAndUnblock() does not change the configuration of later
        // tests.
        if (module)
            module->finalize();
        card.reset();
        qunsetenv("OPENSC_CONF");
    }

    void tokenAfterInsertion_data() { sizes(); }
    void tokenAfterInsertion()
    {
        QFETCH(QString, card);
        QFETCH(int, bits);
        insert(card);
        const auto present = module->slotsWithToken();
        QCOMPARE(present.size(), std::size_t(1));
        const CK_SLOT_ID slot = present.front();
        QCOMPARE(module->slotDescription(slot), VirtualCard::readerName(0));
        const CK_TOKEN_INFO info = module->tokenInfo(slot);
        QCOMPARE(OpenscModule::text(info.label, sizeof info.label),
                 QString("MARIO ROSSI (PIN CNS0)"));
        QCOMPARE(OpenscModule::text(info.serialNumber, sizeof info.serialNumber),
                 QString("7420000100000001"));
        const CK_FLAGS expected =
            CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
        // Compares the expected bits only; the token may set others.
        QCOMPARE(info.flags & expected, expected);
        QCOMPARE(info.ulMinPinLen, CK_ULONG(5));
        // The eight-digit PINs of these tests are at this upper limit.
        QCOMPARE(info.ulMaxPinLen, CK_ULONG(8));
        qInfo("slot %lu, token flags 0x%lx after insertion", slot, info.flags);

        P11Session session(*module, slot);
        QCOMPARE(session.openResult(), CKR_OK);
        // Found without a login: certificate and public key are readable by anyone.
        const auto certificates = session.find(CKO_CERTIFICATE);
        QCOMPARE(certificates.size(), std::size_t(1));
        QCOMPARE(session.value(certificates.front(), CKA_VALUE),
                 cardfolder::read(folder, "cns0.der"));
        const auto publicKeys = session.find(CKO_PUBLIC_KEY);
        QCOMPARE(publicKeys.size(), std::size_t(1));
        // The modulus in bytes: 128 for RSA-1024, 256 for RSA-2048.
        QCOMPARE(session.value(publicKeys.front(), CKA_MODULUS).size(), bits / 8);

        // Zeroed first, so that a call that returns CKR_OK but fills nothing is caught below.
        CK_BYTE random[32] = {};
        QCOMPARE(module->p11()->C_GenerateRandom(session.handle(), random, sizeof random), CKR_OK);
        QVERIFY(QByteArray(reinterpret_cast<char*>(random), sizeof random) !=
                QByteArray(sizeof random, '\0'));
        // Listing and reading the card sent no PIN and used no key.
        QCOMPARE(log(), QStringList());
    }

    void loginAndSign_data() { sizes(); }
    void loginAndSign()
    {
        QFETCH(QString, card);
        QFETCH(int, bits);
        insert(card);
        P11Session session(*module, slotFor());
        QCOMPARE(session.openResult(), CKR_OK);
        QCOMPARE(session.login(CKU_USER, kPin), CKR_OK);
        // A log entry holds the command, the PIN's reference on the card and the status word; 9000
        // is success.
        QCOMPARE(log(), QStringList{"VERIFY 90 9000"});

        QByteArray signature;
        QCOMPARE(session.sign(CKM_SHA256_RSA_PKCS, kMessage, &signature), CKR_OK);
        QCOMPARE(signature.size(), bits / 8);
        // Checked with the certificate from the card's folder, so the module does not vouch for
        // its own signature.
        QVERIFY(
            cardfolder::verifySha256(cardfolder::read(folder, "cns0.der"), kMessage, signature));
        QCOMPARE(log().size(), 2);
        // Signing adds one entry, of which only the key reference and status are compared.
        QVERIFY2(log().last().endsWith(" 01 9000"), qPrintable(log().last()));
        qInfo("signed with %s", qPrintable(log().last()));
        QCOMPARE(session.logout(), CKR_OK);
        QCOMPARE(log().size(), 2); // nothing sent for the logout
    }

    void wrongPin_data() { sizes(); }
    void wrongPin()
    {
        QFETCH(QString, card);
        insert(card);
        P11Session session(*module, slotFor());
        QCOMPARE(session.login(CKU_USER, kWrong), CKR_PIN_INCORRECT);
        QCOMPARE(state("cns0.pin.tries"), QByteArray("2"));
        // 63C2 means refused with two tries left, the same count the state file holds.
        QCOMPARE(log(), QStringList{"VERIFY 90 63C2"});
        qInfo("token flags 0x%lx after a wrong PIN", tokenFlags());
        QCOMPARE(session.login(CKU_USER, kPin), CKR_OK);
        QCOMPARE(state("cns0.pin.tries"), QByteArray("3"));
    }

    void changePin_data() { sizes(); }
    void changePin()
    {
        QFETCH(QString, card);
        insert(card);
        P11Session session(*module, slotFor());
        QCOMPARE(session.setPin(kWrong, "24242424"), CKR_PIN_INCORRECT);
        QCOMPARE(session.setPin(kPin, "24242424"), CKR_OK);
        // Changing the PIN needs no login: the old PIN travels in the CHANGE command, and a wrong
        // one costs a try like a wrong VERIFY.
        QCOMPARE(log(), (QStringList{"CHANGE 90 63C2", "CHANGE 90 9000"}));
        QCOMPARE(state("cns0.pin"), QByteArray("24242424"));
        QCOMPARE(state("cns0.pin.tries"), QByteArray("3"));
        QCOMPARE(session.login(CKU_USER, kPin), CKR_PIN_INCORRECT);
        QCOMPARE(session.login(CKU_USER, "24242424"), CKR_OK);
    }

    void blockAndUnblock_data() { sizes(); }
    void blockAndUnblock()
    {
        QFETCH(QString, card);
        insert(card);
        {
            // In a block of its own, so the session ends before the module is finalised below.
            P11Session session(*module, slotFor());
            for (int i = 0; i < 3; ++i)
                QCOMPARE(session.login(CKU_USER, kWrong), CKR_PIN_INCORRECT);
            // The third wrong PIN still answers CKR_PIN_INCORRECT with 63C0. Only the next
            // attempt, even with the right PIN, meets 6983.
            QCOMPARE(session.login(CKU_USER, kPin), CKR_PIN_LOCKED);
            QCOMPARE(log(), (QStringList{"VERIFY 90 63C2", "VERIFY 90 63C1", "VERIFY 90 63C0",
                                         "VERIFY 90 6983"}));
            QCOMPARE(state("cns0.pin.tries"), QByteArray("0"));
            QVERIFY(tokenFlags() & CKF_USER_PIN_LOCKED);

            // As installed, OpenSC has no way to the PUK through PKCS#11: the
            // SO login answers without asking the card, C_InitPIN refuses.
            QCOMPARE(session.login(CKU_SO, kPuk), CKR_OK);
            QCOMPARE(session.initPin("55555555"), CKR_FUNCTION_NOT_SUPPORTED);
            QCOMPARE(log().size(), 4);
        }

        module->finalize();
        // Set between finalize() and initialize(), because the module reads its configuration when
        // it is initialised.
        qputenv("OPENSC_CONF", QFile::encodeName(dir.filePath("opensc-unblock.conf")));
        QCOMPARE(module->initialize(), CKR_OK);
        P11Session session(*module, slotFor());
        // A wrong PUK passes here, since the login does not ask the card; it is refused only when
        // C_InitPIN uses it.
        QCOMPARE(session.login(CKU_SO, "99999999"), CKR_OK);
        QCOMPARE(session.initPin("55555555"), CKR_PIN_INCORRECT);
        QCOMPARE(state("cns0.puk.tries"), QByteArray("9"));
        // Another PUK takes another SO login, which needs a logout first.
        QCOMPARE(session.logout(), CKR_OK);
        QCOMPARE(session.login(CKU_SO, kPuk), CKR_OK);
        QCOMPARE(session.initPin("55555555"), CKR_OK);
        // Skips the four VERIFY entries from the first half. The wrong PUK took its tries from 10
        // to 9, and the right one restored both counters.
        QCOMPARE(log().mid(4), (QStringList{"UNBLOCK 90 63C9", "UNBLOCK 90 9000"}));
        QCOMPARE(state("cns0.pin.tries"), QByteArray("3"));
        QCOMPARE(state("cns0.puk.tries"), QByteArray("10"));
        QCOMPARE(session.logout(), CKR_OK);
        QCOMPARE(session.login(CKU_USER, "55555555"), CKR_OK);
        QByteArray signature;
        QCOMPARE(session.sign(CKM_SHA256_RSA_PKCS, kMessage, &signature), CKR_OK);
        QVERIFY(
            cardfolder::verifySha256(cardfolder::read(folder, "cns0.der"), kMessage, signature));
    }

    void statePersistsAcrossReinsertion_data() { sizes(); }
    void statePersistsAcrossReinsertion()
    {
        QFETCH(QString, card);
        insert(card);
        {
            P11Session session(*module, slotFor());
            QCOMPARE(session.setPin(kPin, "24242424"), CKR_OK);
            QCOMPARE(session.login(CKU_USER, kWrong), CKR_PIN_INCORRECT);
        }
        pullOut();
        // Not insert(), which would start from a fresh copy and lose the state under test.
        insertAgain();
        P11Session session(*module, slotFor());
        // The old PIN is now the second wrong one: 3 tries went to 2 before the card was pulled
        // out, and go to 1 here. A forgotten counter would show 63C2, a forgotten change would let
        // this login pass.
        QCOMPARE(session.login(CKU_USER, kPin), CKR_PIN_INCORRECT);
        // One try was left over from before the card was pulled out.
        QCOMPARE(log().last(), QString("VERIFY 90 63C1"));
        QCOMPARE(session.login(CKU_USER, "24242424"), CKR_OK);
        QCOMPARE(state("cns0.pin.tries"), QByteArray("3"));
    }

    // A card with a signature key under a PIN of its own: one token per PIN.
    void twoPins()
    {
        insert("twopins");
        const CK_SLOT_ID authentication = slotFor("CNS0");
        const CK_SLOT_ID signing = slotFor("CNS1");
        QCOMPARE(module->slotsWithToken().size(), std::size_t(2));
        QVERIFY(authentication != CK_UNAVAILABLE_INFORMATION);
        QVERIFY(signing != CK_UNAVAILABLE_INFORMATION);
        QCOMPARE(module->slotDescription(signing), VirtualCard::readerName(0));
        qInfo("slots %lu (PIN CNS0) and %lu (PIN CNS1)", authentication, signing);

        P11Session session(*module, signing);
        const auto certificates = session.find(CKO_CERTIFICATE);
        // Each token shows only what belongs to its PIN, so CNS0's certificate does not appear
        // here.
        QCOMPARE(certificates.size(), std::size_t(1));
        QCOMPARE(session.value(certificates.front(), CKA_VALUE),
                 cardfolder::read(folder, "cns1.der"));
        QCOMPARE(session.login(CKU_USER, kPin), CKR_PIN_INCORRECT);
        QCOMPARE(session.login(CKU_USER, kSignaturePin), CKR_OK);
        QByteArray signature;
        QCOMPARE(session.sign(CKM_SHA256_RSA_PKCS, kMessage, &signature), CKR_OK);
        QVERIFY(
            cardfolder::verifySha256(cardfolder::read(folder, "cns1.der"), kMessage, signature));
        // 9A is CNS1's PIN, against 90 for CNS0.
        QCOMPARE(log().mid(0, 2), (QStringList{"VERIFY 9A 63C2", "VERIFY 9A 9000"}));
        QVERIFY2(log().last().endsWith(" 10 9000"), qPrintable(log().last()));
        qInfo("signed with %s", qPrintable(log().last()));
        // The wrong PIN counted against CNS1 alone, and the login after it restored that counter.
        QCOMPARE(state("cns0.pin.tries"), QByteArray("3"));
        QCOMPARE(state("cns1.pin.tries"), QByteArray("3"));
    }
};

QTEST_GUILESS_MAIN(TestCnsCardOpensc)
#include "tst_cnscardopensc.moc"
