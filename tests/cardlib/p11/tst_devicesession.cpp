// The device module: the Session that closes the library on the ways out that
// owe it, seen through the library's own state on a SoftHSM2 token behind
// the shim (the token's module name), and the one reading of the stored
// reader and of the ATR table.
#include <optional>
#include <utility>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "cardlib/device/location.h"
#include "cardlib/device/session.h"
#include "cardlib/kvP11.h"
#include "cardlib/storedreader.h"
#include "cardlib_internal/p11state.h"
#include "p11testenv.h"

using kv::device::Session;

class TestDeviceSession : public QObject
{
    Q_OBJECT

private:
    std::optional<P11TestEnv> env;

    bool tokenReady() { return env->hsm.initToken("Marvok", testpins::so, testpins::user); }

private slots:
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        QVERIFY2(tokenReady(), qPrintable(env->hsm.lastError()));
        ErrNum = 0;
    }
    void cleanup()
    {
        kvFinalize();
        env.reset();
    }

    // Whether the library is left loaded when the Session goes, by how the
    // open went and what the way out did with the Session.
    void wayOut_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("armedBeforeGoing");
        QTest::addColumn<bool>("loadedAfter");

        QTest::newRow("opened: closed when it goes") << true << "" << true << false;
        QTest::newRow("opened, disarmed: left open") << true << "disarm" << false << true;
        // A failed open leaves the module loaded: the Session owes nothing
        // unless the way out arms it.
        QTest::newRow("failed open: left as it is") << false << "" << false << true;
        QTest::newRow("failed open, armed: closed") << false << "arm" << true << false;
    }
    void wayOut()
    {
        QFETCH(bool, opens);
        QFETCH(QString, then);
        QFETCH(bool, armedBeforeGoing);
        QFETCH(bool, loadedAfter);
        if (!opens)
            env->shim.fail("C_OpenSession", CKR_DEVICE_ERROR);

        {
            Session session;
            QVERIFY(!session.armed());
            QCOMPARE(session.openToken(), opens);
            QCOMPARE(session.armed(), opens);
            QVERIFY(kv::p11::moduleLoaded());
            QCOMPARE(kv::p11::sessionOpen(), opens);
            if (then == "arm")
                session.arm();
            else if (then == "disarm")
                session.disarm();
            QCOMPARE(session.armed(), armedBeforeGoing);
        }
        QCOMPARE(kv::p11::moduleLoaded(), loadedAfter);
        QCOMPARE(kv::p11::sessionOpen(), opens && loadedAfter);
    }

    // close() finalises at once and only once: a session opened afterwards
    // by someone else outlives the closed Session.
    void earlyClose()
    {
        {
            Session session;
            QVERIFY(session.openToken());
            session.close();
            QVERIFY(!session.armed());
            QVERIFY(!kv::p11::moduleLoaded());
            QVERIFY(!shimResident());

            QCOMPARE(kvOpenSessionLite(kv::device::kTokenModule, kv::device::kTokenSlot), 0);
            session.close(); // owes nothing any more
            QVERIFY(kv::p11::sessionOpen());
        }
        QVERIFY(kv::p11::sessionOpen());
    }

    // What a Session owes moves with it; the one moved from owes nothing.
    void movedFrom()
    {
        {
            std::optional<Session> first;
            first.emplace();
            QVERIFY(first->openToken());
            Session second(std::move(*first));
            QVERIFY(!first->armed());
            QVERIFY(second.armed());
            first.reset();
            QVERIFY(kv::p11::sessionOpen());

            Session third;
            third = std::move(second);
            QVERIFY(!second.armed());
            QVERIFY(third.armed());
            QVERIFY(kv::p11::sessionOpen());
        }
        QVERIFY(!kv::p11::moduleLoaded());
    }

    // A Session assigned over closes what it owed before it takes what the
    // other owed; one that owed nothing leaves the library as it is.
    void assignedOver_data()
    {
        QTest::addColumn<bool>("targetArmed");
        QTest::addColumn<bool>("sourceArmed");

        QTest::newRow("owing nothing, gets nothing") << false << false;
        QTest::newRow("owing nothing, gets a debt") << false << true;
        QTest::newRow("owing, gets nothing: closes") << true << false;
        QTest::newRow("owing, gets a debt: closes, then owes") << true << true;
    }
    void assignedOver()
    {
        QFETCH(bool, targetArmed);
        QFETCH(bool, sourceArmed);

        // The library open, owed by nobody yet.
        Session opener;
        QVERIFY(opener.openToken());
        opener.disarm();

        Session target;
        Session source;
        if (targetArmed)
            target.arm();
        if (sourceArmed)
            source.arm();
        target = std::move(source);
        QCOMPARE(kv::p11::moduleLoaded(), !targetArmed);
        QCOMPARE(target.armed(), sourceArmed);
        QVERIFY(!source.armed());
    }

    // The stored reader, one rule for every reader of it: Latin-1 bytes,
    // ending at the first NUL; empty when there is no file or no path.
    void storedReader_data()
    {
        QTest::addColumn<bool>("writeFile");
        QTest::addColumn<QString>("stored"); // null: the key is absent
        QTest::addColumn<QString>("path");   // "file", "missing" or "empty"
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("plain name") << true << "Lettore A 00 00"
                                    << "file" << QByteArray("Lettore A 00 00");
        QTest::newRow("token") << true << "Marvok"
                               << "file" << QByteArray("Marvok");
        QTest::newRow("NUL inside: cut there") << true << QString::fromLatin1("Lettore A\0coda", 14)
                                               << "file" << QByteArray("Lettore A");
        QTest::newRow("NUL first: nothing stored")
            << true << QString::fromLatin1("\0Lettore", 8) << "file" << QByteArray();
        QTest::newRow("Latin-1 letters: one byte each")
            << true << QString::fromUtf8("Lettore è ü") << "file"
            << QByteArray("Lettore \xe8 \xfc");
        QTest::newRow("beyond Latin-1: a question mark")
            << true << QString::fromUtf8("Lettore €") << "file" << QByteArray("Lettore ?");
        QTest::newRow("no reader key") << true << QString() << "file" << QByteArray();
        QTest::newRow("missing file") << false << "Lettore A"
                                      << "missing" << QByteArray();
        QTest::newRow("empty path") << true << "Lettore A"
                                    << "empty" << QByteArray();
    }
    void storedReader()
    {
        QFETCH(bool, writeFile);
        QFETCH(QString, stored);
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);

        QTemporaryDir dir;
        const QString ini = dir.path() + "/vaki.ini";
        if (writeFile) {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue("Settings/other", "x");
            if (!stored.isNull())
                settings.setValue("Settings/reader", stored);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        const QString asked = path == "file"      ? ini
                              : path == "missing" ? dir.path() + "/none.ini"
                                                  : QString();

        QCOMPARE(kv::device::storedReaderBytes(asked), bytes);
        // The text form and the bytes are one reading.
        QCOMPARE(getReader(asked).toLatin1(), bytes);
        QCOMPARE(getReader(asked).isEmpty(), bytes.isEmpty());
    }

    // The user's copy of the ATR table when there is one, the installed one
    // otherwise.
    void atrTable_data()
    {
        QTest::addColumn<bool>("userCopy");
        QTest::newRow("user copy") << true;
        QTest::newRow("no user copy") << false;
    }
    void atrTable()
    {
        QFETCH(bool, userCopy);
        QTemporaryDir user;
        QTemporaryDir installed;
        if (userCopy) {
            QFile copy(user.path() + "/atr.ini");
            QVERIFY(copy.open(QIODevice::WriteOnly));
        }
        QCOMPARE(kv::device::atrTable(user.path(), installed.path()),
                 (userCopy ? user.path() : installed.path()) + "/atr.ini");
    }
};

int runDeviceSessionTests(int argc, char** argv)
{
    TestDeviceSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicesession.moc"
