// The demo device signs from the window: the CNS card of demo/setup-demo.sh
// in "Virtual PCD 00 00", through OpenSC, with its signature key (PIN CNS1);
// every operation of the window.
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "paths/vakipaths.h"
#include "signbed.h"
#include "testbed/virtualcard.h"
#include "trevel.h"
#include "tests/demo/demodevice.h"
#include "tests/testbed/cnscard/cardfolder.h"

class SigningDemoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { demo.removeCards(); }
    void everyOperation();

private:
    DemoDevice demo;
};

void SigningDemoTest::initTestCase()
{
    QString why;
    if (!VirtualCard::vpcdAvailable(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(demo.setUp(), qPrintable(demo.error()));
    QVERIFY2(demo.enter(), qPrintable(demo.error()));
    QVERIFY2(demo.insertCards(), qPrintable(demo.error()));
}

void SigningDemoTest::everyOperation()
{
    const QString vaki = demo.home() + "/.vaki";
    QSettings(vaki + "/vaki.ini", QSettings::IniFormat)
        .setValue("Settings/reader", "Virtual PCD 00 00");
    // The demo's certificates name no revocation source; this test is about
    // signing, so the library is told not to ask.
    setCheckCRL(0);
    MessageBoxRecorder boxes;
    QTemporaryDir work;
    const SigningPlace place(boxes, work.path(), vaki);
    SignedFilesWindow window(VakiPaths(vaki, QString()));
    const QString card = demo.folder() + "/card";
    int verifies =
        static_cast<int>(cardfolder::log(card).filter(QRegularExpression("^VERIFY ")).size());
    DeviceUse device;
    device.pin = DemoDevice::pin;
    device.caFile = demo.folder() + "/certs/ca.pem";
    device.holder = "MARIO ROSSI";
    device.certificate = card + "/cns1.der";
    device.caption = "PIN CNS1";
    device.pinsSent = [&] {
        const int all =
            static_cast<int>(cardfolder::log(card).filter(QRegularExpression("^VERIFY ")).size());
        const int since = all - verifies;
        verifies = all;
        return since;
    };
    exerciseDevice(place, window, device);
}

int runSigningDemoTest(int argc, char** argv)
{
    SigningDemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signingdemo.moc"
