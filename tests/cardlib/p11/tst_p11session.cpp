// Opening and closing the session: slot choice, refusals, every failing step
// of the loading, and the slot and token queries.
#include <memory>
#include <optional>

#include <QtTest>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "p11testenv.h"

namespace {

constexpr unsigned long kNoSlot = 0xFFFFFFFFUL;

// The shim as another user in the process holds it: loaded by the test itself,
// so that it stays resident whatever the library does with its own handle.
class OtherUser
{
public:
    OtherUser() : handle(dlopen(ShimConfig::moduleName, RTLD_NOW))
    {
        auto getList =
            handle
                ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle.get(), "C_GetFunctionList"))
                : nullptr;
        if (getList == nullptr || getList(&list) != CKR_OK)
            list = nullptr;
    }
    ~OtherUser()
    {
        if (initialized)
            list->C_Finalize(nullptr);
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    CK_FUNCTION_LIST* functions() const { return list; }
    // Initialises the module as this user's own; finalised on destruction.
    bool initialize()
    {
        initialized = list != nullptr && list->C_Initialize(nullptr) == CKR_OK;
        return initialized;
    }

private:
    struct Close
    {
        void operator()(void* h) const { dlclose(h); }
    };
    std::unique_ptr<void, Close> handle;
    CK_FUNCTION_LIST* list = nullptr;
    bool initialized = false;
};

} // namespace

class TestP11Session : public QObject
{
    Q_OBJECT

private:
    std::optional<P11TestEnv> env;

    // Two tokens, "A" and "B": slots 0 and 1 of the shim.
    bool twoTokens()
    {
        return env->hsm.initToken("A", testpins::so, testpins::user) &&
               env->hsm.initToken("B", testpins::so, testpins::user);
    }
    QByteArray log() const { return env->home.log(); }

private slots:
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        ErrNum = 0;
    }
    void cleanup()
    {
        kvFinalize();
        env.reset();
    }

    void slotChoice_data()
    {
        QTest::addColumn<QByteArray>("description0");
        QTest::addColumn<QByteArray>("description1");
        QTest::addColumn<QByteArray>("reader");
        QTest::addColumn<int>("slot");

        QTest::newRow("exact name, second slot")
            << QByteArray("Reader A") << QByteArray("Reader B 00 00")
            << QByteArray("Reader B 00 00") << 1;
        QTest::newRow("both in the name: first wins")
            << QByteArray("Reader A") << QByteArray("Reader B 00 00")
            << QByteArray("Reader B 00 00 / Reader A") << 0;
        QTest::newRow("description inside a longer name")
            << QByteArray("Reader B") << QByteArray("Reader A") << QByteArray("ACME Reader A 01 00")
            << 1;
        QTest::newRow("blank description matches any reader")
            << QByteArray("") << QByteArray("Reader B 00 00") << QByteArray("Reader B 00 00") << 0;
        QTest::newRow("only trailing blanks are dropped")
            << QByteArray(" Reader A") << QByteArray("Reader B") << QByteArray("Reader A") << -1;
        QTest::newRow("no description in the name")
            << QByteArray("Reader A") << QByteArray("Reader B 00 00") << QByteArray("Lettore C")
            << -1;
        // Some modules pad with tabs or NUL bytes instead of blanks.
        QTest::newRow("trailing tabs are dropped")
            << QByteArray("Reader B\t\t") << QByteArray("Reader A") << QByteArray("Reader B 00 00")
            << 0;
        QTest::newRow("NUL padding is dropped")
            << QByteArray("Reader A") << QByteArray("Reader B").leftJustified(64, '\0')
            << QByteArray("Reader B 00 00") << 1;
        QTest::newRow("nothing after a NUL counts")
            << QByteArray("Reader B\0Reader C", 17) << QByteArray("Reader A")
            << QByteArray("Reader B 00 00") << 0;
        QTest::newRow("blanks and tab before the NUL padding")
            << QByteArray("Reader A") << QByteArray("Reader B \t ").leftJustified(64, '\0')
            << QByteArray("Reader B") << 1;
        QTest::newRow("a tab inside is kept")
            << QByteArray("Reader\tB") << QByteArray("Reader A") << QByteArray("Reader B") << -1;
    }
    void slotChoice()
    {
        QFETCH(QByteArray, description0);
        QFETCH(QByteArray, description1);
        QFETCH(QByteArray, reader);
        QFETCH(int, slot);
        QVERIFY2(twoTokens(), qPrintable(env->hsm.lastError()));
        env->shim.describeSlot(0, description0);
        env->shim.describeSlot(1, description1);

        const int result = kvInitialize(reader.constData(), ShimConfig::moduleName, 0);

        if (slot < 0) {
            QCOMPARE(result, 1);
            QCOMPARE(kvGetErrNum(), 0UL);
            QVERIFY(log().contains("kvInitialize errore lettura slot"));
            QVERIFY(!kv::p11::moduleLoaded());
            return;
        }
        QCOMPARE(result, 0);
        QVERIFY(kv::p11::sessionOpen());
        QCOMPARE(kvGetSlot(), static_cast<unsigned long>(slot));
    }

    void readOnlyFlag_data()
    {
        QTest::addColumn<int>("readOnly");
        QTest::addColumn<bool>("readWrite");
        QTest::newRow("read-write") << 0 << true;
        QTest::newRow("read-only") << 1 << false;
    }
    void readOnlyFlag()
    {
        QFETCH(int, readOnly);
        QFETCH(bool, readWrite);
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        env->shim.describeSlot(0, "Reader A");

        QCOMPARE(kvInitialize("Reader A", ShimConfig::moduleName, readOnly), 0);

        CK_SESSION_INFO info{};
        QCOMPARE(kv::p11::functions()->C_GetSessionInfo(kv::p11::session(), &info), CKR_OK);
        QCOMPARE((info.flags & CKF_RW_SESSION) != 0, readWrite);
    }

    void secondOpenIsRefused()
    {
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        env->shim.describeSlot(0, "Reader A");
        QCOMPARE(kvInitialize("Reader A", ShimConfig::moduleName, 0), 0);
        const CK_SESSION_HANDLE first = kv::p11::session();

        QCOMPARE(kvInitialize("Reader A", ShimConfig::moduleName, 0), 1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_ALREADY_INITIALIZED));
        QCOMPARE(QByteArray(kvGetErrDescr()), QByteArray("Token già inizializzato"));
        QVERIFY(log().contains("kvInitialize libreria già inizializzata"));

        ErrNum = 0;
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_ALREADY_INITIALIZED));
        QVERIFY(log().contains("kvOpenSessionLite libreria già inizializzata"));

        // The first session is untouched.
        QVERIFY(kv::p11::sessionOpen());
        QCOMPARE(kv::p11::session(), first);
        CK_SESSION_INFO info{};
        QCOMPARE(kv::p11::functions()->C_GetSessionInfo(first, &info), CKR_OK);
    }

    void finalizeTwice()
    {
        QCOMPARE(kvFinalize(), 0); // nothing open yet
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);
        QVERIFY(shimResident());

        ErrNum = 0x1234;
        QCOMPARE(kvFinalize(), 0);
        QCOMPARE(kvGetErrNum(), 0UL);
        QVERIFY(!kv::p11::sessionOpen());
        QVERIFY(!kv::p11::moduleLoaded());
        QVERIFY(kv::p11::functions() == nullptr);
        QVERIFY(!shimResident());

        QCOMPARE(kvFinalize(), 0);
        QCOMPARE(kvGetErrNum(), 0UL);

        // The library can open again afterwards.
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);
    }

    // A module that someone else in the process initialised answers the
    // library's C_Initialize with CKR_CRYPTOKI_ALREADY_INITIALIZED. The
    // library gives up, and its cleanup must not finalise the module: the
    // other user's session lives on.
    void cleanupLeavesAnotherUsersModule_data()
    {
        QTest::addColumn<bool>("lite");
        QTest::newRow("kvInitialize") << false;
        QTest::newRow("kvOpenSessionLite") << true;
    }
    void cleanupLeavesAnotherUsersModule()
    {
        QFETCH(bool, lite);
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        env->shim.describeSlot(0, "Reader A");
        OtherUser other;
        QVERIFY(other.initialize());
        CK_FUNCTION_LIST* p = other.functions();
        CK_SESSION_HANDLE theirs = CK_INVALID_HANDLE;
        QCOMPARE(p->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &theirs), CKR_OK);

        if (lite)
            QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), -1);
        else
            QCOMPARE(kvInitialize("Reader A", ShimConfig::moduleName, 0), 1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_CRYPTOKI_ALREADY_INITIALIZED));
        QVERIFY(log().contains("C_Initialize, retcode: 0x0191"));
        QCOMPARE(kvFinalize(), 0);
        QVERIFY(!kv::p11::moduleLoaded());

        CK_SESSION_INFO info{};
        QCOMPARE(p->C_GetSessionInfo(theirs, &info), CKR_OK);
        QCOMPARE(p->C_CloseSession(theirs), CKR_OK);
    }

    // kvFinalize closes a session only when one was opened. Whether it
    // called C_CloseSession shows in a one-time failure the shim keeps for
    // that call: unused, it answers the next caller.
    void finalizeClosesOnlyAnOpenedSession_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::newRow("session open") << true;
        QTest::newRow("C_OpenSession failed") << false;
    }
    void finalizeClosesOnlyAnOpenedSession()
    {
        QFETCH(bool, opened);
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        OtherUser other; // keeps the shim, and its one-time failures, resident
        QVERIFY(other.functions() != nullptr);
        constexpr CK_RV marker = CKR_VENDOR_DEFINED | 0x42;
        env->shim.failOnce("C_CloseSession", marker);
        if (!opened)
            env->shim.failOnce("C_OpenSession", CKR_DEVICE_ERROR);

        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), opened ? 0 : -1);
        QCOMPARE(kvFinalize(), 0);

        const CK_RV next = other.functions()->C_CloseSession(1);
        if (opened)
            QVERIFY(next != marker);
        else
            QCOMPARE(next, marker);
    }

    // Each failing step of kvInitialize unloads the module and leaves the
    // step's number in ErrNum.
    void initializeFailure_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<qulonglong>("rv");
        QTest::addColumn<qulonglong>("errNum");
        QTest::addColumn<QByteArrayList>("logLines");

        const QByteArray shim = ShimConfig::moduleName;
        QTest::newRow("module missing")
            << QByteArray("/nonexistent/libnothing.so") << QByteArray() << 0ULL
            << qulonglong(KVERR_DLOPEN)
            << QByteArrayList{"kvInitialize dlopen, error: /nonexistent"};
        // dlopen would hand out the program itself for these.
        QTest::newRow("null module name")
            << QByteArray() << QByteArray() << 0ULL << qulonglong(KVERR_DLOPEN)
            << QByteArrayList{"kvInitialize dlopen, error: nessun modulo indicato"};
        QTest::newRow("empty module name")
            << QByteArray("") << QByteArray() << 0ULL << qulonglong(KVERR_DLOPEN)
            << QByteArrayList{"kvInitialize dlopen, error: nessun modulo indicato"};
        QTest::newRow("no C_GetFunctionList")
            << QByteArray(P11SHIM_NOT_A_MODULE) << QByteArray() << 0ULL << qulonglong(KVERR_DLSYM)
            << QByteArrayList{"kvInitialize errore dlsym pC_GetFunctionList"};
        QTest::newRow("C_GetFunctionList fails")
            << shim << QByteArray("C_GetFunctionList") << 6ULL << 6ULL
            << QByteArrayList{"kvInitialize pC_GetFunctionList, retcode: 0x06"};
        QTest::newRow("C_Initialize fails")
            << shim << QByteArray("C_Initialize") << 5ULL << 5ULL
            << QByteArrayList{"kvInitialize C_Initialize, retcode: 0x05"};
        QTest::newRow("C_GetSlotList fails: no slot")
            << shim << QByteArray("C_GetSlotList") << 0x30ULL << 0ULL
            << QByteArrayList{"kvInitialize C_GetSlotList FALSE, retcode: 0x030",
                              "kvInitialize C_GetSlotList TRUE, retcode: 0x030",
                              "kvInitialize errore lettura slot"};
        // A failed count is only logged: the list is still asked for, into
        // no room, and the slot the module would name is never examined.
        QTest::newRow("slot count fails, list asked into no room")
            << shim << QByteArray("once:C_GetSlotList") << 0x30ULL << 0ULL
            << QByteArrayList{"kvInitialize C_GetSlotList FALSE, retcode: 0x030",
                              "kvInitialize C_GetSlotList TRUE, retcode: 0x0150",
                              "kvInitialize errore lettura slot"};
        QTest::newRow("C_GetSlotInfo fails for every slot")
            << shim << QByteArray("C_GetSlotInfo") << 0x32ULL << 0ULL
            << QByteArrayList{"kvInitialize C_GetSlotInfo, retcode: 0x032",
                              "kvInitialize errore lettura slot"};
        QTest::newRow("C_GetTokenInfo fails")
            << shim << QByteArray("C_GetTokenInfo") << 0xe0ULL << 0xe0ULL
            << QByteArrayList{"kvInitialize C_GetTokenInfo, retcode: 0x0e0"};
        QTest::newRow("C_OpenSession fails")
            << shim << QByteArray("C_OpenSession") << 3ULL << 3ULL
            << QByteArrayList{"kvInitialize C_OpenSession, retcode: 0x03"};
    }
    void initializeFailure()
    {
        QFETCH(QByteArray, module);
        QFETCH(QByteArray, call);
        QFETCH(qulonglong, rv);
        QFETCH(qulonglong, errNum);
        QFETCH(QByteArrayList, logLines);
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        env->shim.describeSlot(0, "Reader A");
        if (call.startsWith("once:"))
            env->shim.failOnce(call.mid(5).constData(), rv);
        else if (!call.isEmpty())
            env->shim.fail(call.constData(), rv);

        QCOMPARE(kvInitialize("Reader A", module.isNull() ? nullptr : module.constData(), 0), 1);

        QCOMPARE(qulonglong(kvGetErrNum()), errNum);
        for (const QByteArray& line : logLines)
            QVERIFY2(log().contains(line), log().constData());
        QVERIFY(!kv::p11::sessionOpen());
        QVERIFY(!kv::p11::moduleLoaded());
        QVERIFY(kv::p11::functions() == nullptr);
        QVERIFY(!shimResident());
        QVERIFY(!kv::p11::loggedIn());
    }

    // A slot whose description cannot be read is skipped; the next one that
    // fits the reader is chosen.
    void unreadableSlotIsSkipped()
    {
        QVERIFY2(twoTokens(), qPrintable(env->hsm.lastError()));
        env->shim.describeSlot(0, "Reader A");
        env->shim.describeSlot(1, "Reader A");
        env->shim.failOnce("C_GetSlotInfo", CKR_DEVICE_REMOVED);

        QCOMPARE(kvInitialize("Reader A", ShimConfig::moduleName, 0), 0);

        QCOMPARE(kvGetSlot(), 1UL);
        QCOMPARE(kvGetErrNum(), 0UL);
        QVERIFY2(log().contains("kvInitialize C_GetSlotInfo, retcode: 0x032"), log().constData());
    }

    // kvOpenSessionLite keeps the module loaded after a failure: the caller
    // ends with kvFinalize.
    void openSessionLiteFailure_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<qulonglong>("rv");
        QTest::addColumn<qulonglong>("errNum");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QByteArray>("logLine");

        const QByteArray shim = ShimConfig::moduleName;
        QTest::newRow("module missing")
            << QByteArray("/nonexistent/libnothing.so") << 0 << QByteArray() << 0ULL
            << qulonglong(KVERR_DLOPEN) << false
            << QByteArray("kvOpenSessionLite dlopen, error: /nonexistent");
        QTest::newRow("null module name")
            << QByteArray() << 0 << QByteArray() << 0ULL << qulonglong(KVERR_DLOPEN) << false
            << QByteArray("kvOpenSessionLite dlopen, error: nessun modulo indicato");
        QTest::newRow("no C_GetFunctionList")
            << QByteArray(P11SHIM_NOT_A_MODULE) << 0 << QByteArray() << 0ULL
            << qulonglong(KVERR_DLSYM) << true
            << QByteArray("kvOpenSessionLite errore pC_GetFunctionList");
        QTest::newRow("C_GetFunctionList answers without a list")
            << shim << 0 << QByteArray() << 0ULL << qulonglong(CKR_GENERAL_ERROR) << true
            << QByteArray("kvOpenSessionLite pC_GetFunctionList");
        QTest::newRow("C_Initialize fails")
            << shim << 0 << QByteArray("C_Initialize") << 6ULL << 6ULL << true
            << QByteArray("kvOpenSessionLite C_Initialize, retcode: 0x06");
        QTest::newRow("C_OpenSession fails")
            << shim << 0 << QByteArray("C_OpenSession") << 3ULL << 3ULL << true
            << QByteArray("kvOpenSessionLite C_OpenSession, retcode: 0x03");
        QTest::newRow("no such slot")
            << shim << 7 << QByteArray() << 0ULL << qulonglong(CKR_SLOT_ID_INVALID) << true
            << QByteArray("kvOpenSessionLite C_OpenSession, retcode: 0x03");
    }
    void openSessionLiteFailure()
    {
        QFETCH(QByteArray, module);
        QFETCH(int, slot);
        QFETCH(QByteArray, call);
        QFETCH(qulonglong, rv);
        QFETCH(qulonglong, errNum);
        QFETCH(bool, loaded);
        QFETCH(QByteArray, logLine);
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        if (!call.isEmpty())
            env->shim.fail(call.constData(), rv);
        if (QByteArray(QTest::currentDataTag()).contains("without a list"))
            env->shim.nullFunctionList();

        QCOMPARE(kvOpenSessionLite(module.isNull() ? nullptr : module.constData(), slot), -1);

        QCOMPARE(qulonglong(kvGetErrNum()), errNum);
        QVERIFY2(log().contains(logLine), log().constData());
        QVERIFY(!kv::p11::sessionOpen());
        QCOMPARE(kv::p11::moduleLoaded(), loaded);

        QCOMPARE(kvFinalize(), 0);
        QVERIFY(!kv::p11::moduleLoaded());
        QVERIFY(!shimResident());
    }

    void openSessionLiteFindsTheModuleByName()
    {
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        ErrNum = 0x4242; // left alone on success

        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);

        QCOMPARE(kvGetErrNum(), 0x4242UL);
        QVERIFY(kv::p11::sessionOpen());
        QCOMPARE(kvGetSlot(), 0UL);
        CK_TOKEN_INFO token{};
        QCOMPARE(kvGetTokenInfo(token), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(token.label), 1), QByteArray("A"));
    }

    // A module left loaded by a failed open is released, not reused, by the
    // next open, even without kvFinalize in between.
    void openAfterFailedOpenWithoutFinalize()
    {
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        env->shim.fail("C_OpenSession", CKR_DEVICE_ERROR);
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), -1);
        QVERIFY(kv::p11::moduleLoaded());

        env->shim.clear();
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);
        QVERIFY(kv::p11::sessionOpen());
        QCOMPARE(kvFinalize(), 0);

        env->shim.fail("C_OpenSession", CKR_DEVICE_ERROR);
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), -1);
        env->shim.clear();
        env->shim.describeSlot(0, "Reader A");
        QCOMPARE(kvInitialize("Reader A", ShimConfig::moduleName, 0), 0);
        QVERIFY(kv::p11::sessionOpen());
    }

    void openFromAtrWithoutCard()
    {
        QByteArray reader = "Lettore inesistente 00 00";
        QByteArray atrIni = QFile::encodeName(env->home.path() + "/atr.ini");
        ErrNum = 0x4242;

        QCOMPARE(kvOpenSessionFromATRLite(reader.data(), atrIni.data()), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_TOKEN_NOT_INSERTED));
        QCOMPARE(QByteArray(kvGetErrDescr()), QByteArray("Dispositivo di firma non inserito"));
        QVERIFY(!kv::p11::moduleLoaded());

        QCOMPARE(kvGetSlotLite(reader.data(), atrIni.data()), kNoSlot);
        QVERIFY(!kv::p11::moduleLoaded());
    }

    void checkSmartCard()
    {
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        env->shim.describeSlot(0, "Reader A");
        QCOMPARE(kvInitialize("Reader A", ShimConfig::moduleName, 0), 0);
        CK_TOKEN_INFO token{};
        QCOMPARE(kvGetTokenInfo(token), 0);

        // One byte more than each field for the NUL, one more as a fence.
        char description[64 + 2], manufacturer[32 + 2], model[16 + 2], serial[16 + 2];
        std::memset(description, '#', sizeof description);
        std::memset(manufacturer, '#', sizeof manufacturer);
        std::memset(model, '#', sizeof model);
        std::memset(serial, '#', sizeof serial);
        ErrNum = 0x4242;

        QCOMPARE(kvCheckSmartCard(description, manufacturer, model, serial), 0);

        QCOMPARE(kvGetErrNum(), 0UL);
        QCOMPARE(QByteArray(description, 64), QByteArray("Reader A").leftJustified(64, ' '));
        QCOMPARE(QByteArray(manufacturer, 32),
                 QByteArray("SoftHSM project").leftJustified(32, ' '));
        QCOMPARE(QByteArray(model, 16), QByteArray("SoftHSM v2").leftJustified(16, ' '));
        QCOMPARE(QByteArray(serial, 16),
                 QByteArray(reinterpret_cast<const char*>(token.serialNumber), 16));
        QCOMPARE(description[64], '\0');
        QCOMPARE(manufacturer[32], '\0');
        QCOMPARE(model[16], '\0');
        QCOMPARE(serial[16], '\0');
        QCOMPARE(description[65], '#');
        QCOMPARE(manufacturer[33], '#');
        QCOMPARE(model[17], '#');
        QCOMPARE(serial[17], '#');
    }

    void checkSmartCardFailure_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<qulonglong>("errNum");
        QTest::newRow("no session") << QByteArray() << qulonglong(KVERR_NOT_INITIALIZED);
        QTest::newRow("C_GetSlotInfo fails") << QByteArray("C_GetSlotInfo") << 0x30ULL;
        QTest::newRow("C_GetTokenInfo fails") << QByteArray("C_GetTokenInfo") << 0xe0ULL;
    }
    void checkSmartCardFailure()
    {
        QFETCH(QByteArray, call);
        QFETCH(qulonglong, errNum);
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        if (!call.isEmpty()) {
            // kvOpenSessionLite asks for neither, so the session opens.
            env->shim.fail(call.constData(), errNum);
            QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);
        }
        char description[65] = {}, manufacturer[33] = {}, model[17] = {}, serial[17] = {};

        QCOMPARE(kvCheckSmartCard(description, manufacturer, model, serial), -1);
        QCOMPARE(qulonglong(kvGetErrNum()), errNum);
        if (!call.isEmpty())
            QVERIFY(log().contains("kvCheckSmartCard " + call + ", retcode: 0x0"));
    }

    void cnsToBeActivated_data()
    {
        QTest::addColumn<bool>("userPin");
        QTest::addColumn<qulonglong>("clearFlags");
        QTest::addColumn<int>("expected");
        QTest::newRow("user PIN set") << true << 0ULL << 0;
        QTest::newRow("new token, SO PIN only") << false << 0ULL << 1;
        QTest::newRow("user PIN flag cleared") << true << qulonglong(CKF_USER_PIN_INITIALIZED) << 1;
    }
    void cnsToBeActivated()
    {
        QFETCH(bool, userPin);
        QFETCH(qulonglong, clearFlags);
        QFETCH(int, expected);
        QVERIFY2(env->hsm.initToken("A", testpins::so, userPin ? testpins::user : ""),
                 qPrintable(env->hsm.lastError()));
        env->shim.setTokenFlags(0, 0, clearFlags);
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);

        QCOMPARE(kvCNSToBeActivatedLite(static_cast<long>(kvGetSlot())), expected);
        QCOMPARE(kvGetErrNum(), 0UL);
    }

    void cnsToBeActivatedFailure()
    {
        QCOMPARE(kvCNSToBeActivatedLite(0), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_NOT_INITIALIZED));
        QVERIFY(log().contains("kvCNSToBeActivatedLite not initialized"));

        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        env->shim.fail("C_GetTokenInfo", CKR_DEVICE_REMOVED);
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);
        QCOMPARE(kvCNSToBeActivatedLite(0), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(CKR_DEVICE_REMOVED));
        QVERIFY(log().contains("kvCNSToBeActivatedLite C_GetTokenInfo, retcode: 0x032"));
    }

    void getSlotWithoutSession()
    {
        QCOMPARE(kvGetSlot(), kNoSlot);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_NOT_INITIALIZED));
        QCOMPARE(QByteArray(kvGetErrDescr()), QByteArray("Procedura non inizializzata"));
        QVERIFY(log().contains("kvGetSlot Token not initialized"));

        CK_TOKEN_INFO token{};
        ErrNum = 0;
        QCOMPARE(kvGetTokenInfo(token), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_NOT_INITIALIZED));
    }

    void tokenPresent()
    {
        ErrNum = 0x4242; // never touched
        QVERIFY(!IsTokenPresent(0));
        QVERIFY2(env->hsm.initToken("A", testpins::so, testpins::user),
                 qPrintable(env->hsm.lastError()));
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);
        QVERIFY(IsTokenPresent(0));
        QVERIFY(!IsTokenPresent(9));
        QCOMPARE(kvGetErrNum(), 0x4242UL);
    }

    void ckaId_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("short") << QByteArray("01") << QByteArray("01");
        QTest::newRow("40 characters") << QByteArray(40, 'a') << QByteArray(40, 'a');
        QTest::newRow("63 characters") << QByteArray(63, 'a') << QByteArray(63, 'a');
        QTest::newRow("64 characters: refused") << QByteArray(64, 'b') << QByteArray();
        QTest::newRow("much longer: refused") << QByteArray(300, 'c') << QByteArray();
    }
    void ckaId()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, stored);
        ErrNum = 0x4242;

        setCKAID(id.data());

        QCOMPARE(QByteArray(getCKAID()), stored);
        QCOMPARE(kvGetErrNum(), 0x4242UL);
    }
};

int runSessionTests(int argc, char** argv)
{
    TestP11Session test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_p11session.moc"
