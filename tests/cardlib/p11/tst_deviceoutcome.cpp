// The device calls' C++ face: what the holder is told about a secret's tries
// (a pure rule, one table for both secrets), outcomes that keep the error of
// their own call whatever runs after it, and the opening that leaves the
// library owed a kvFinalize whenever a module may be loaded.
#include <optional>

#include <QtTest>

#include "cardlib/device/location.h"
#include "cardlib/device/opening.h"
#include "cardlib/device/outcome.h"
#include "cardlib/device/pinpolicy.h"
#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "p11testenv.h"

using kv::device::PinAdvice;
using kv::device::Secret;

Q_DECLARE_METATYPE(PinAdvice)
Q_DECLARE_METATYPE(Secret)

namespace {

// The flags of `secret` named as for the user PIN, so one row serves both.
unsigned long flagsFor(Secret secret, unsigned long userFlags)
{
    if (secret == Secret::Pin)
        return userFlags;
    unsigned long flags = 0;
    if (userFlags & CKF_USER_PIN_COUNT_LOW)
        flags |= CKF_SO_PIN_COUNT_LOW;
    if (userFlags & CKF_USER_PIN_FINAL_TRY)
        flags |= CKF_SO_PIN_FINAL_TRY;
    if (userFlags & CKF_USER_PIN_LOCKED)
        flags |= CKF_SO_PIN_LOCKED;
    return flags;
}

} // namespace

class TestDeviceOutcome : public QObject
{
    Q_OBJECT

private:
    std::optional<P11TestEnv> env;

    void startToken()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        QVERIFY2(env->hsm.initToken("Marvok", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        ErrNum = 0;
    }

private slots:
    void cleanup()
    {
        kvFinalize();
        env.reset();
    }

    void advice_data()
    {
        QTest::addColumn<unsigned long>("flags"); // as the user PIN's; ~0: unreadable
        QTest::addColumn<qulonglong>("refusal");  // ~0: before the login
        QTest::addColumn<PinAdvice>("advice");

        const qulonglong before = ~0ULL;
        const unsigned long unreadable = ~0UL;
        QTest::newRow("before, nothing") << 0UL << before << PinAdvice::None;
        QTest::newRow("before, unreadable") << unreadable << before << PinAdvice::None;
        QTest::newRow("before, final try")
            << CKF_USER_PIN_FINAL_TRY << before << PinAdvice::AskFinalTry;
        QTest::newRow("before, final try beats count low")
            << (CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW) << before
            << PinAdvice::AskFinalTry;
        QTest::newRow("before, count low")
            << CKF_USER_PIN_COUNT_LOW << before << PinAdvice::WarnCountLow;
        // A locked flag before the first secret is no proof (OpenSC's CNS
        // driver sets it on every card), and silences the count.
        QTest::newRow("before, locked") << CKF_USER_PIN_LOCKED << before << PinAdvice::None;
        QTest::newRow("before, locked and count low")
            << (CKF_USER_PIN_LOCKED | CKF_USER_PIN_COUNT_LOW) << before << PinAdvice::None;

        QTest::newRow("wrong, nothing more")
            << 0UL << qulonglong(CKR_PIN_INCORRECT) << PinAdvice::None;
        QTest::newRow("wrong, unreadable")
            << unreadable << qulonglong(CKR_PIN_INCORRECT) << PinAdvice::None;
        QTest::newRow("wrong, one try left")
            << CKF_USER_PIN_FINAL_TRY << qulonglong(CKR_PIN_INCORRECT) << PinAdvice::OneTryLeft;
        QTest::newRow("wrong, now blocked")
            << (CKF_USER_PIN_LOCKED | CKF_USER_PIN_FINAL_TRY) << qulonglong(CKR_PIN_INCORRECT)
            << PinAdvice::NowBlocked;
        QTest::newRow("blocked, whatever the flags")
            << 0UL << qulonglong(CKR_PIN_LOCKED) << PinAdvice::WasBlocked;
        // The device never judged the secret: a stale flag says nothing.
        QTest::newRow("other failure, locked flag")
            << CKF_USER_PIN_LOCKED << qulonglong(CKR_DEVICE_ERROR) << PinAdvice::None;
        QTest::newRow("other failure, final try flag")
            << CKF_USER_PIN_FINAL_TRY << qulonglong(CKR_DEVICE_ERROR) << PinAdvice::None;
    }

    // Each secret hears only of its own flags: the other secret's never count.
    void advice()
    {
        QFETCH(unsigned long, flags);
        QFETCH(qulonglong, refusal);
        QFETCH(PinAdvice, advice);
        const auto failure =
            refusal == ~0ULL ? std::nullopt : std::optional<unsigned long>(refusal);
        for (const Secret secret : {Secret::Pin, Secret::Puk}) {
            const Secret other = secret == Secret::Pin ? Secret::Puk : Secret::Pin;
            const auto own = flags == ~0UL ? std::nullopt
                                           : std::optional<unsigned long>(flagsFor(secret, flags));
            QCOMPARE(kv::device::pinAdvice(secret, own, failure), advice);
            const auto others =
                flags == ~0UL ? std::nullopt : std::optional<unsigned long>(flagsFor(other, flags));
            const PinAdvice blind =
                failure && *failure == CKR_PIN_LOCKED ? PinAdvice::WasBlocked : PinAdvice::None;
            QCOMPARE(kv::device::pinAdvice(secret, others, failure), blind);
        }
    }

    // A refused login keeps its own number and text although the counters'
    // query that follows clears the library's error; and that query leaves
    // the library's error as the login left it, for the C callers.
    void outcomeOutlivesTheNextCall()
    {
        startToken();
        env->shim.setTokenFlags(0, CKF_USER_PIN_FINAL_TRY);
        kv::device::Session session;
        QCOMPARE(kv::device::openToken(session).how, kv::device::Opened::Token);

        PinBuffer wrong(testpins::wrong);
        const kv::device::Outcome login = kv::device::login(wrong.data());
        QVERIFY(!login.ok());
        QCOMPARE(login.rv, CKR_PIN_INCORRECT);
        QCOMPARE(login.text, QStringLiteral("PIN errato"));

        const std::optional<unsigned long> flags = kv::device::pinFlags();
        QVERIFY(flags);
        QVERIFY(*flags & CKF_USER_PIN_FINAL_TRY);
        QCOMPARE(kvGetErrNum(), CKR_PIN_INCORRECT);
        QCOMPARE(login.text, QStringLiteral("PIN errato"));

        PinBuffer right(testpins::user);
        const kv::device::Outcome again = kv::device::login(right.data());
        QVERIFY(again.ok());
        QCOMPARE(again.rv, 0UL);
    }

    // The PUK's step tells a refused PUK from a failed initialisation, by
    // the call's own number.
    void pukStep_data()
    {
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<qulonglong>("rv");
        QTest::addColumn<bool>("pukRefused");

        QTest::newRow("PUK wrong at its login")
            << QByteArray("C_Login") << qulonglong(CKR_PIN_INCORRECT) << true;
        QTest::newRow("login fails otherwise")
            << QByteArray("C_Login") << qulonglong(CKR_DEVICE_ERROR) << true;
        // OpenSC takes the PUK at its login and the card refuses it here.
        QTest::newRow("PUK wrong at the initialisation")
            << QByteArray("C_InitPIN") << qulonglong(CKR_PIN_INCORRECT) << true;
        QTest::newRow("initialisation fails")
            << QByteArray("C_InitPIN") << qulonglong(CKR_DEVICE_ERROR) << false;
    }
    void pukStep()
    {
        QFETCH(QByteArray, failing);
        QFETCH(qulonglong, rv);
        QFETCH(bool, pukRefused);
        startToken();
        env->shim.fail(failing.constData(), rv);
        kv::device::Session session;
        QVERIFY(kv::device::openToken(session).open());
        bool initTried = false;
        const kv::device::PukStep step = kv::device::setPinWithPuk(
            [] {
                PinBuffer puk(testpins::so);
                return kv::device::loginSO(puk.data(), 8);
            },
            [&initTried] {
                initTried = true;
                PinBuffer pin(testpins::changed);
                return kv::device::initPin(pin.data(), 8);
            });
        QVERIFY(!step.outcome.ok());
        QCOMPARE(qulonglong(step.outcome.rv), rv);
        QCOMPARE(step.pukRefused, pukRefused);
        QCOMPARE(initTried, failing == "C_InitPIN");
    }

    // A token that fails to open leaves its module loaded: the opening arms
    // the session so that the module goes with it unless the caller disarms.
    void failedTokenIsOwed()
    {
        startToken();
        env->shim.fail("C_OpenSession", CKR_DEVICE_ERROR);
        {
            kv::device::Session session;
            const kv::device::Opening opening = kv::device::openDevice(
                kv::device::kTokenReader, QString(), session, kv::device::RetryProbe());
            QCOMPARE(opening.how, kv::device::Opened::TokenFailed);
            QCOMPARE(opening.outcome.rv, CKR_DEVICE_ERROR);
            QVERIFY(session.armed());
            QVERIFY(kv::p11::moduleLoaded());
        }
        QVERIFY(!kv::p11::moduleLoaded());
    }
};

int runDeviceOutcomeTests(int argc, char** argv)
{
    TestDeviceOutcome test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deviceoutcome.moc"
