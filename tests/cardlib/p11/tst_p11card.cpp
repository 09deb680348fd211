// Opening the session from the card in a reader: a virtual card in the
// machine's vpcd reader "Virtual PCD 00 00", whose ATR the test's atr.ini maps
// to the shim; the shim describes one of its slots with that reader's name.
#include <optional>

#include <QtTest>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "p11testenv.h"
#include "testbed/virtualcard.h"

namespace {

constexpr unsigned long kNoSlot = 0xFFFFFFFFUL;

const QByteArray kCnsAtr =
    QByteArray::fromHex("3bff1800ff8131fe55006b02090200010101434e531031809f");

} // namespace

class TestP11Card : public QObject
{
    Q_OBJECT

private:
    std::optional<P11TestEnv> env;
    std::optional<VirtualCard> card;
    QByteArray reader;
    QByteArray atrIni;

    QByteArray log() const { return env->home.log(); }

private slots:
    void initTestCase()
    {
        QString why;
        if (!VirtualCard::vpcdAvailable(&why))
            QSKIP(qPrintable(why));
    }
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        ErrNum = 0;

        // Two tokens: slot 0 belongs to another reader, slot 1 to the card's.
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user) &&
                     env->hsm.initToken("B", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        reader = VirtualCard::readerName(0).toLocal8Bit();
        env->shim.describeSlot(0, "Lettore di un altro");
        env->shim.describeSlot(1, reader);

        // The card's ATR with its check byte left open, as the shipped table
        // writes CNS entries.
        const QString table = env->home.path() + "/atr.ini";
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("; test table\natr=" + kCnsAtr.toHex().chopped(2) +
                   "__\nlib=" + ShimConfig::moduleName + "\n");
        file.close();
        atrIni = QFile::encodeName(table);

        card.emplace(kCnsAtr, 0);
        QVERIFY2(card->insert(), qPrintable(card->error()));
    }
    void cleanup()
    {
        kvFinalize();
        card.reset();
        env.reset();
    }

    void openSessionFromTheCard()
    {
        ErrNum = 0x4242;

        QCOMPARE(kvOpenSessionFromATRLite(reader.data(), atrIni.data()), 0);

        QCOMPARE(kvGetErrNum(), 0UL);
        QVERIFY(kv::p11::sessionOpen());
        QCOMPARE(kvGetSlot(), 1UL);
        QCOMPARE(kvIsCNSINCARD(), 1u);
        CK_SESSION_INFO info{};
        QCOMPARE(kv::p11::functions()->C_GetSessionInfo(kv::p11::session(), &info), CKR_OK);
        QVERIFY(info.flags & CKF_RW_SESSION);
        CK_TOKEN_INFO token{};
        QCOMPARE(kvGetTokenInfo(token), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(token.label), 1), QByteArray("B"));
    }

    void slotSearchUnloadsItsModule()
    {
        ErrNum = 0x4242;

        QCOMPARE(kvGetSlotLite(reader.data(), atrIni.data()), 1UL);

        QCOMPARE(kvGetErrNum(), 0UL);
        QVERIFY(!kv::p11::moduleLoaded());
        QVERIFY(!shimResident());
    }

    // The search cannot initialise a module that the open session already
    // uses; it says so and leaves the session as it was.
    void slotSearchLeavesAnOpenSessionAlone()
    {
        QCOMPARE(kvOpenSessionFromATRLite(reader.data(), atrIni.data()), 0);
        const CK_SESSION_HANDLE session = kv::p11::session();

        QCOMPARE(kvGetSlotLite(reader.data(), atrIni.data()), kNoSlot);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_CRYPTOKI_ALREADY_INITIALIZED));
        QVERIFY2(log().contains("kvGetSlotLite C_Initialize, retcode: 0x0191"), log().constData());

        QVERIFY(kv::p11::sessionOpen());
        QCOMPARE(kv::p11::session(), session);
        QCOMPARE(kvGetSlot(), 1UL);
        CK_SESSION_INFO info{};
        QCOMPARE(kv::p11::functions()->C_GetSessionInfo(session, &info), CKR_OK);
        QCOMPARE(kvLogin(PinBuffer(testpins::user).data()), 0);
    }

    void noSlotOfTheReader()
    {
        env->shim.describeSlot(1, "Lettore di un altro ancora");

        QCOMPARE(kvOpenSessionFromATRLite(reader.data(), atrIni.data()), 1);
        QCOMPARE(kvGetErrNum(), 0UL);
        QVERIFY(log().contains("kvInitialize errore lettura slot"));
        QVERIFY(!kv::p11::moduleLoaded());

        QCOMPARE(kvGetSlotLite(reader.data(), atrIni.data()), kNoSlot);
        QVERIFY(log().contains("kvGetSlotLite errore lettura slot"));
        QVERIFY(!shimResident());
    }
};

int runCardTests(int argc, char** argv)
{
    TestP11Card test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_p11card.moc"
