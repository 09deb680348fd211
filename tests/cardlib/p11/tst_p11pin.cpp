// PIN operations for real on SoftHSM2 tokens, through the shim on slot 0.
#include <optional>

#include <QtTest>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "p11testenv.h"

// Runs the library's PIN calls against a real token and checks the return value, ErrNum, the login
// flag and the log line they leave. init() builds a new environment for each test and cleanup()
// takes it down; openToken() makes the token and opens the session, and reopen() finalises and
// opens again without touching the token. Faults and token flags are given to the shim before the
// open that follows. Return value and ErrNum are checked apart, because some calls return the
// module's code and others just -1 or 1 with the reason in ErrNum.
class TestP11Pin : public QObject
{
    Q_OBJECT

private:
    // Optional so that one test object can destroy and rebuild the environment between tests.
    std::optional<P11TestEnv> env;

    // A token with its user PIN, or a new one with the SO PIN only; then the
    // session on it.
    bool openToken(bool withUserPin = true)
    {
        // An empty user PIN asks for a token that has none, the state firstActivation() starts
        // from.
        if (!env->hsm.initToken("CNS", testpins::so, withUserPin ? testpins::user : "")) {
            // QVERIFY returns without a value and cannot be used in a function returning bool, so
            // the reason is printed here and the caller's QVERIFY fails the test.
            qWarning("%s", qPrintable(env->hsm.lastError()));
            return false;
        }
        return kvOpenSessionLite(ShimConfig::moduleName, 0) == 0;
    }
    // The token is not initialised again, so a PIN set earlier must still be on it. A login after
    // this shows that the change reached the token and not just the old session.
    bool reopen()
    {
        kvFinalize();
        return kvOpenSessionLite(ShimConfig::moduleName, 0) == 0;
    }
    QByteArray log() const { return env->home.log(); }

private slots:
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        // ErrNum does not belong to the environment, so a number left by the test before would
        // still be there.
        ErrNum = 0;
    }
    void cleanup()
    {
        // The library is closed while the token and the shim's settings still exist; the
        // environment goes after it. This also runs when a failed check ended the test early.
        kvFinalize();
        env.reset();
    }

    void login_data()
    {
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<int>("rv");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<QByteArray>("description");
        QTest::newRow("right PIN") << QByteArray(testpins::user) << 0 << true << QByteArray();
        // CKR_PIN_INCORRECT is 0xA0: kvLogin returns 160, ErrNum holds the same number and the log
        // shows it as 0x0a0.
        QTest::newRow("wrong PIN") << QByteArray(testpins::wrong) << int(CKR_PIN_INCORRECT) << false
                                   << QByteArray("PIN errato");
    }
    void login()
    {
        QFETCH(QByteArray, pin);
        QFETCH(int, rv);
        QFETCH(bool, logged);
        QFETCH(QByteArray, description);
        QVERIFY(openToken());
        PinBuffer buffer(pin.constData());

        QCOMPARE(kvLogin(buffer.data()), rv);

        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(rv));
        QCOMPARE(kv::p11::loggedIn(), logged);
        // The row with the right PIN has no description, and with it the checks of the error text
        // and the log line are skipped.
        if (!description.isEmpty()) {
            QCOMPARE(QByteArray(kvGetErrDescr()), description);
            QVERIFY(log().contains("kvLogin C_Login, retcode: 0x0a0"));
        }
    }

    // The shim stages the lock, both in the token's flags and in the answer of C_Login. The PIN
    // given is the right one, so the refusal cannot come from a wrong PIN.
    void loginLocked()
    {
        env->shim.setTokenFlags(0, CKF_USER_PIN_LOCKED);
        env->shim.fail("C_Login", CKR_PIN_LOCKED);
        QVERIFY(openToken());
        PinBuffer pin(testpins::user);

        QCOMPARE(kvLogin(pin.data()), int(CKR_PIN_LOCKED));
        QCOMPARE(QByteArray(kvGetErrDescr()), QByteArray("PIN bloccato"));
        QVERIFY(!kv::p11::loggedIn());
        QVERIFY(log().contains("kvLogin C_Login, retcode: 0x0a4"));
    }

    // The counters of the PIN and the PUK, and nothing else of the token's
    // flags.
    void pinFlags()
    {
        // A starting value other than 0 shows that the call writes 0 even when it fails.
        unsigned long flags = 0x4242;
        QCOMPARE(kvGetPinFlags(&flags), -1);
        QCOMPARE(flags, 0UL);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_NOT_INITIALIZED));
        // There is still no session here, yet the error is the bad argument: the null pointer is
        // noticed before the missing session.
        QCOMPARE(kvGetPinFlags(nullptr), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_BAD_ARGUMENT));

        // CKF_WRITE_PROTECTED is set besides the two counters and must be missing from the result.
        const CK_FLAGS counters = CKF_USER_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED;
        env->shim.setTokenFlags(0, counters | CKF_WRITE_PROTECTED);
        QVERIFY(openToken());
        QCOMPARE(kvGetPinFlags(&flags), 0);
        QCOMPARE(flags, static_cast<unsigned long>(counters));
        QCOMPARE(kvGetErrNum(), 0UL);

        env->shim.fail("C_GetTokenInfo", CKR_DEVICE_REMOVED);
        QVERIFY(reopen());
        QCOMPARE(kvGetPinFlags(&flags), int(CKR_DEVICE_REMOVED));
        // flags held the counters of the successful call above; a failure clears them, so old
        // counters cannot pass for current ones.
        QCOMPARE(flags, 0UL);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_DEVICE_REMOVED));
        QVERIFY(log().contains("kvGetPinFlags C_GetTokenInfo, retcode: 0x032"));
    }

    // The refusal is the same for all six, but its return value is not: kvChangePIN and kvLogout
    // return 1, the others -1. ErrNum is what tells the reason.
    void withoutSession_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<int>("result");
        QTest::newRow("kvLogin") << QByteArray("kvLogin") << -1;
        QTest::newRow("kvLoginSO") << QByteArray("kvLoginSO") << -1;
        QTest::newRow("kvInitPin") << QByteArray("kvInitPin") << -1;
        QTest::newRow("kvSetPin") << QByteArray("kvSetPin") << -1;
        QTest::newRow("kvChangePIN") << QByteArray("kvChangePIN") << 1;
        QTest::newRow("kvLogout") << QByteArray("kvLogout") << 1;
    }
    void withoutSession()
    {
        QFETCH(QByteArray, operation);
        QFETCH(int, result);
        PinBuffer oldPin(testpins::user), newPin(testpins::changed);
        // Neither expected number nor 0, so the check below passes only if the operation itself
        // sets ErrNum.
        ErrNum = 0x4242;

        int actual = 0;
        // A name that matches no branch ends in kvLogout, so a row for a further operation needs a
        // branch of its own.
        if (operation == "kvLogin")
            actual = kvLogin(oldPin.data());
        else if (operation == "kvLoginSO")
            actual = kvLoginSO(oldPin.data(), 8);
        else if (operation == "kvInitPin")
            actual = kvInitPin(newPin.data(), 8);
        else if (operation == "kvSetPin")
            actual = kvSetPin(oldPin.data(), 8, newPin.data(), 8);
        else if (operation == "kvChangePIN")
            actual = kvChangePIN(oldPin.data(), newPin.data());
        else
            actual = kvLogout();

        QCOMPARE(actual, result);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_NOT_INITIALIZED));
        QVERIFY(!kv::p11::loggedIn());
    }

    // Unblocking: PUK (SO) login, then a new user PIN.
    void soLoginAndInitPin()
    {
        QVERIFY(openToken());
        // The PUK buffer holds more than the given length: only 8 bytes count,
        // and the library terminates the text there.
        PinBuffer puk(testpins::so, "77");
        QCOMPARE(kvLoginSO(puk.data(), 8), 0);
        // This byte came from the "77" after the PUK, so the zero was written by the call.
        QCOMPARE(puk.at(8), '\0');
        // The flag covers the SO login as well; it does not tell which of the two users is logged
        // in.
        QVERIFY(kv::p11::loggedIn());

        PinBuffer newPin(testpins::changed, "55");
        QCOMPARE(kvInitPin(newPin.data(), 8), 0);
        QCOMPARE(newPin.at(8), '\0');
        QCOMPARE(kvGetErrNum(), 0UL);

        // PKCS#11 refuses a user login while the SO is logged in, so the SO's session has to end
        // first.
        QVERIFY(reopen());
        QVERIFY(!kv::p11::loggedIn());
        PinBuffer login(testpins::changed);
        QCOMPARE(kvLogin(login.data()), 0);
        QVERIFY(kv::p11::loggedIn());
    }

    // First activation: a token whose user PIN was never set.
    void firstActivation()
    {
        QVERIFY(openToken(false));
        // The answer is 1 as long as the user PIN was never set and turns to 0 once kvInitPin has
        // set one, as checked after reopen().
        QCOMPARE(kvCNSToBeActivatedLite(0), 1);
        PinBuffer puk(testpins::so), envelopePin(testpins::user);
        QCOMPARE(kvLoginSO(puk.data(), 8), 0);
        QCOMPARE(kvInitPin(envelopePin.data(), 8), 0);

        QVERIFY(reopen());
        QCOMPARE(kvCNSToBeActivatedLite(0), 0);
        PinBuffer oldPin(testpins::user), newPin(testpins::changed);
        QCOMPARE(kvLogin(oldPin.data()), 0);
        // The PIN that the SO has just set serves as the old PIN of the user's first change.
        QCOMPARE(kvSetPin(oldPin.data(), 8, newPin.data(), 8), 0);
    }

    void wrongPuk()
    {
        QVERIFY(openToken());
        PinBuffer puk(testpins::wrong);
        QCOMPARE(kvLoginSO(puk.data(), 8), int(CKR_PIN_INCORRECT));
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_PIN_INCORRECT));
        QVERIFY(!kv::p11::loggedIn());
        QVERIFY(log().contains("kvLoginSO C_Login, retcode: 0x0a0"));

        // Without the SO login the module refuses the new PIN.
        PinBuffer newPin(testpins::changed);
        // The library asks only for an open session and passes the call on, so this refusal is the
        // module's. The log writes 0x0 and then the hex digits: 0xA0 gives 0x0a0, and 0x101 gives
        // 0x0101.
        QCOMPARE(kvInitPin(newPin.data(), 8), int(CKR_USER_NOT_LOGGED_IN));
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_USER_NOT_LOGGED_IN));
        QVERIFY(log().contains("kvInitPin C_InitPIN, retcode: 0x0101"));
    }

    void setPinThenLoginWithTheNewPin()
    {
        QVERIFY(openToken());
        // The "9" after each PIN lies beyond the given length of 8. If it were sent along, the old
        // PIN would not match, and the login with the plain new PIN below would fail.
        PinBuffer oldPin(testpins::user, "9"), newPin(testpins::changed, "9");
        QCOMPARE(kvLogin(PinBuffer(testpins::user).data()), 0);

        QCOMPARE(kvSetPin(oldPin.data(), 8, newPin.data(), 8), 0);
        QCOMPARE(oldPin.at(8), '\0');
        QCOMPARE(newPin.at(8), '\0');

        QVERIFY(reopen());
        PinBuffer stale(testpins::user);
        // The old PIN is tried first to show that it no longer works; the one failed attempt must
        // not keep the new PIN from being accepted next.
        QCOMPARE(kvLogin(stale.data()), int(CKR_PIN_INCORRECT));
        QVERIFY(!kv::p11::loggedIn());
        PinBuffer fresh(testpins::changed);
        QCOMPARE(kvLogin(fresh.data()), 0);
        QVERIFY(kv::p11::loggedIn());
    }

    void setPinWithWrongOldPin()
    {
        QVERIFY(openToken());
        QCOMPARE(kvLogin(PinBuffer(testpins::user).data()), 0);
        PinBuffer oldPin(testpins::wrong), newPin(testpins::changed);

        // Being logged in does not replace the old PIN: the module still checks it and answers
        // 0xA0.
        QCOMPARE(kvSetPin(oldPin.data(), 8, newPin.data(), 8), int(CKR_PIN_INCORRECT));
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_PIN_INCORRECT));
        QCOMPARE(QByteArray(kvGetErrDescr()), QByteArray("PIN errato"));
        QVERIFY(log().contains("kvSetPin C_SetPIN, retcode: 0x0a0"));
    }

    void changePinNeedsOnlyTheModule()
    {
        QVERIFY(openToken());
        PinBuffer oldPin(testpins::user), newPin(testpins::changed);
        // Nobody has logged in on this session, since the old PIN is enough. The call takes no
        // lengths, so both PINs have to be terminated texts.
        QCOMPARE(kvChangePIN(oldPin.data(), newPin.data()), 0);

        QVERIFY(reopen());
        QCOMPARE(kvLogin(newPin.data()), 0);
    }

    void changePinWithWrongOldPin()
    {
        QVERIFY(openToken());
        PinBuffer oldPin(testpins::wrong), newPin(testpins::changed);

        QCOMPARE(kvChangePIN(oldPin.data(), newPin.data()), int(CKR_PIN_INCORRECT));

        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_PIN_INCORRECT));
        QCOMPARE(QByteArray(kvGetErrDescr()), QByteArray("PIN errato"));
        QVERIFY2(log().contains("kvChangePIN C_SetPIN, retcode: 0x0a0"), log().constData());
        QVERIFY(reopen());
        QCOMPARE(kvLogin(PinBuffer(testpins::user).data()), 0); // the PIN is unchanged
    }

    // After a kvOpenSessionLite whose C_OpenSession failed the module is
    // loaded without a session: the two operations that need only a module
    // reach it (and the module refuses the missing session), the others are
    // refused by the library.
    void moduleWithoutSession_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<int>("result");
        QTest::addColumn<qulonglong>("errNum");
        QTest::addColumn<QByteArray>("logLine");
        // Shared by the four operations that the library refuses itself; their log line says "not
        // initialized" instead of giving a module's return code.
        const auto noSession = qulonglong(KVERR_NOT_INITIALIZED);
        QTest::newRow("kvChangePIN") << QByteArray("kvChangePIN") << int(CKR_SESSION_HANDLE_INVALID)
                                     << qulonglong(CKR_SESSION_HANDLE_INVALID)
                                     << QByteArray("kvChangePIN C_SetPIN, retcode: 0x0b3");
        // Both operations that reach the module get CKR_SESSION_HANDLE_INVALID, 0xB3, but
        // kvChangePIN returns that code while kvLogout returns 1 and leaves it in ErrNum only.
        QTest::newRow("kvLogout") << QByteArray("kvLogout") << 1
                                  << qulonglong(CKR_SESSION_HANDLE_INVALID)
                                  << QByteArray("kvLogout C_Logout, retcode: 0x0b3");
        QTest::newRow("kvLogin") << QByteArray("kvLogin") << -1 << noSession
                                 << QByteArray("kvLogin not initialized");
        QTest::newRow("kvLoginSO") << QByteArray("kvLoginSO") << -1 << noSession
                                   << QByteArray("kvLoginSO not initialized");
        QTest::newRow("kvInitPin") << QByteArray("kvInitPin") << -1 << noSession
                                   << QByteArray("kvInitPin not initialized");
        QTest::newRow("kvSetPin") << QByteArray("kvSetPin") << -1 << noSession
                                  << QByteArray("kvSetPin not initialized");
    }
    void moduleWithoutSession()
    {
        QFETCH(QByteArray, operation);
        QFETCH(int, result);
        QFETCH(qulonglong, errNum);
        QFETCH(QByteArray, logLine);
        QVERIFY2(env->hsm.initToken("CNS", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        // The fault hits the step after loading, so the module stays loaded when the open returns
        // -1; the two checks after it confirm this starting state.
        env->shim.fail("C_OpenSession", CKR_DEVICE_ERROR);
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), -1);
        QVERIFY(kv::p11::moduleLoaded());
        QVERIFY(!kv::p11::sessionOpen());
        PinBuffer oldPin(testpins::user), newPin(testpins::changed);
        ErrNum = 0x4242;

        int actual = 0;
        if (operation == "kvLogin")
            actual = kvLogin(oldPin.data());
        else if (operation == "kvLoginSO")
            actual = kvLoginSO(oldPin.data(), 8);
        else if (operation == "kvInitPin")
            actual = kvInitPin(newPin.data(), 8);
        else if (operation == "kvSetPin")
            actual = kvSetPin(oldPin.data(), 8, newPin.data(), 8);
        else if (operation == "kvChangePIN")
            actual = kvChangePIN(oldPin.data(), newPin.data());
        else
            actual = kvLogout();

        QCOMPARE(actual, result);
        QCOMPARE(qulonglong(kvGetErrNum()), errNum);
        // The log line tells apart who refused: a PKCS#11 function with its code, or the library
        // before any call.
        QVERIFY2(log().contains(logLine), log().constData());
        QVERIFY(!kv::p11::loggedIn());
    }

    // Operations that succeed leave no earlier error number behind.
    void successClearsTheErrorNumber()
    {
        QVERIFY(openToken());
        CK_TOKEN_INFO token{};
        // Set again before each checked call, because the call before it has already cleared the
        // number.
        ErrNum = 0x4242;
        QCOMPARE(kvGetTokenInfo(token), 0);
        QCOMPARE(kvGetErrNum(), 0UL);

        PinBuffer puk(testpins::so), user(testpins::user), changed(testpins::changed);
        // C_InitPIN is allowed only to the SO, and the kvLogout further down must come before the
        // user's login.
        QCOMPARE(kvLoginSO(puk.data(), 8), 0);
        ErrNum = 0x4242;
        QCOMPARE(kvInitPin(user.data(), 8), 0);
        QCOMPARE(kvGetErrNum(), 0UL);
        ErrNum = 0x4242;
        QCOMPARE(kvLogout(), 0);
        QCOMPARE(kvGetErrNum(), 0UL);

        QCOMPARE(kvLogin(user.data()), 0);
        ErrNum = 0x4242;
        QCOMPARE(kvSetPin(user.data(), 8, changed.data(), 8), 0);
        QCOMPARE(kvGetErrNum(), 0UL);
    }

    void logoutTwice()
    {
        QVERIFY(openToken());
        QCOMPARE(kvLogin(PinBuffer(testpins::user).data()), 0);
        QVERIFY(kv::p11::loggedIn());

        QCOMPARE(kvLogout(), 0);
        QVERIFY(!kv::p11::loggedIn());
        // SoftHSM2 accepts a second logout; either answer leaves no login.
        const int second = kvLogout();
        // The number has to fit the answer: 0 after a second success, CKR_USER_NOT_LOGGED_IN after
        // a refusal.
        QCOMPARE(kvGetErrNum(),
                 static_cast<unsigned long>(second == 0 ? 0 : CKR_USER_NOT_LOGGED_IN));
        QVERIFY(!kv::p11::loggedIn());
    }

    void failedLogout_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<qulonglong>("rv");
        QTest::newRow("logged in, device error") << true << qulonglong(CKR_DEVICE_ERROR);
        QTest::newRow("not logged in") << false << qulonglong(CKR_USER_NOT_LOGGED_IN);
    }
    // A failed logout leaves the login flag as it was.
    void failedLogout()
    {
        QFETCH(bool, login);
        QFETCH(qulonglong, rv);
        // Both rows use a staged answer, the second because SoftHSM2 itself accepts a logout
        // without a login.
        env->shim.fail("C_Logout", rv);
        QVERIFY(openToken());
        if (login)
            QCOMPARE(kvLogin(PinBuffer(testpins::user).data()), 0);

        QCOMPARE(kvLogout(), 1);
        QCOMPARE(qulonglong(kvGetErrNum()), rv);
        QCOMPARE(kv::p11::loggedIn(), login);
        // The common start of both codes in the log: CKR_DEVICE_ERROR is 0x30 and appears as
        // 0x030, CKR_USER_NOT_LOGGED_IN as 0x0101.
        QVERIFY(log().contains("kvLogout C_Logout, retcode: 0x0"));
        // Finalising clears the flag even though the logout failed, so it cannot carry over to the
        // next session.
        kvFinalize();
        QVERIFY(!kv::p11::loggedIn());
    }

    // Arguments that leave no place for the terminator are refused before
    // anything is written or sent to the module.
    void unusablePinArguments()
    {
        // With a session open, the refusals below can only come from the arguments.
        QVERIFY(openToken());
        PinBuffer puk(testpins::so);
        QCOMPARE(kvLoginSO(puk.data(), -1), int(CKR_ARGUMENTS_BAD));
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_ARGUMENTS_BAD));
        QCOMPARE(kvLoginSO(nullptr, 8), int(CKR_ARGUMENTS_BAD));
        QCOMPARE(kvLogin(nullptr), int(CKR_ARGUMENTS_BAD));
        QCOMPARE(kvInitPin(puk.data(), -3), int(CKR_ARGUMENTS_BAD));
        // One unusable PIN is enough to refuse the call, even when the other is in order.
        QCOMPARE(kvSetPin(puk.data(), 8, nullptr, 8), int(CKR_ARGUMENTS_BAD));
        QVERIFY(!kv::p11::loggedIn());
        // The refused logins left no C_Login line, as a call that the module had turned down would
        // have.
        QVERIFY(!log().contains("C_Login"));
    }

    // Every PIN operation, right and wrong: the log never holds a PIN.
    void noPinInTheLog()
    {
        QVERIFY(openToken());
        PinBuffer wrong(testpins::wrong), user(testpins::user), so(testpins::so),
            changed(testpins::changed);
        // Results are not checked from here on; the order is what matters, so that both outcomes
        // occur. The wrong logins fail, the user logs in, one change fails and the next sets the
        // new PIN, then the SO logs in and puts the first user PIN back.
        kvLogin(wrong.data());
        kvLoginSO(wrong.data(), 8);
        kvLogin(user.data());
        kvSetPin(wrong.data(), 8, changed.data(), 8);
        kvSetPin(user.data(), 8, changed.data(), 8);
        kvChangePIN(wrong.data(), user.data());
        kvLogout();
        kvLoginSO(so.data(), 8);
        kvInitPin(user.data(), 8);
        kvLogout();
        // Adds the locked answer, 0xA4, for the user's and the SO's login.
        env->shim.fail("C_Login", CKR_PIN_LOCKED);
        QVERIFY(reopen());
        kvLogin(user.data());
        kvLoginSO(so.data(), 8);

        const QByteArray text = log();
        // Shows that the log holds login failures at all, since an empty log would pass the search
        // below. The prefix 0x0a fits both 0x0a0 and 0x0a4.
        QVERIFY(text.contains("C_Login, retcode: 0x0a"));
        for (const char* pin : {testpins::so, testpins::user, testpins::changed, testpins::wrong})
            QVERIFY2(!text.contains(pin), "a PIN reached the log");
    }
};

// The result is 0 only when no test failed, so the caller can use it as an exit status.
int runPinTests(int argc, char** argv)
{
    TestP11Pin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_p11pin.moc"
