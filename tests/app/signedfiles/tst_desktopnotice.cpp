// The desktop notification of a long job: it reaches a notification service
// on the session bus with the window's title and text, and without one it
// is skipped at once.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QVariantMap>
#include <QtTest>

#include "signedfiles/desktopnotice.h"

namespace {

// A notification service of the test's own, as a desktop runs one.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList received;

public slots:
    uint Notify(const QString& application, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int)
    {
        received << application + "|" + summary + "|" + body;
        return 1;
    }
};

} // namespace

class DesktopNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reachesTheService();
    void skippedWithoutAService();

private:
    QProcess bus;
};

void DesktopNoticeTest::initTestCase()
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        QSKIP("dbus-daemon is missing (package dbus, scripts/install-deps.sh)");
    // A session bus of the test's own, named before the first use of the
    // session connection.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    QVERIFY(bus.waitForStarted());
    QVERIFY(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void DesktopNoticeTest::cleanupTestCase()
{
    bus.kill();
    bus.waitForFinished();
}

void DesktopNoticeTest::reachesTheService()
{
    QDBusConnection service = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "notifications");
    QVERIFY(service.isConnected());
    FakeNotifications notifications;
    QVERIFY(service.registerObject("/org/freedesktop/Notifications", &notifications,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService("org.freedesktop.Notifications"));

    sendDesktopNotice("Firma e verifica", "Verifica di grande.p7m terminata.");
    QTRY_COMPARE(notifications.received,
                 QStringList{"VaKi Util|Firma e verifica|Verifica di grande.p7m terminata."});
    service.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("notifications");
}

void DesktopNoticeTest::skippedWithoutAService()
{
    QTRY_VERIFY(!QDBusConnection::sessionBus()
                     .interface()
                     ->isServiceRegistered("org.freedesktop.Notifications")
                     .value());
    QElapsedTimer clock;
    clock.start();
    sendDesktopNotice("Firma e verifica", "niente");
    // No call waits for a service that is not there (a D-Bus call's own
    // timeout is 25 s).
    QVERIFY(clock.elapsed() < 5000);
}

int runDesktopNoticeTest(int argc, char** argv)
{
    DesktopNoticeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopnotice.moc"
