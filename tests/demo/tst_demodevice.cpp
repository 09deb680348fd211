// The demo device, made by its set-up script into a temporary folder and used
// through the card library as the dialogs use it: the virtual CNS card in
// "Virtual PCD 00 00" answers with the active token, "Marvok" reaches the
// same token, the card in "Virtual PCD 00 01" is a device still to activate.
#include <optional>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "cardlib/kvP11.h"
#include "tests/support/virtualcard.h"
#include "verify/tv.h"

namespace {

const QByteArray kCnsAtr =
    QByteArray::fromHex("3bff1800ff8131fe55006b02090200010101434e531031809f");
const char kPin[] = "12345678";
const char kPuk[] = "87654321";

// A PIN in a writable buffer, as the library takes it.
QByteArray pinBuffer(const char* pin)
{
    QByteArray buffer(pin);
    buffer.reserve(buffer.size() + 1);
    return buffer;
}

// The environment lines the set-up writes, NAME=value.
QMap<QByteArray, QByteArray> readEnv(const QString& path)
{
    QMap<QByteArray, QByteArray> values;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const int equals = line.indexOf('='); equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1));
    return values;
}

QString fieldText(const char* field, int size)
{
    return QString::fromLatin1(field, size);
}

} // namespace

class TestDemoDevice : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    QString device;
    QByteArray atrIni;
    std::optional<VirtualCard> activeCard;
    std::optional<VirtualCard> newCard;

    bool setUp(const QStringList& extra, QString* output)
    {
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(VAKI_DEMO_SETUP, QStringList{device, VAKI_DEMO_MODULES} + extra);
        const bool done = setup.waitForFinished(120000);
        *output = QString::fromLocal8Bit(setup.readAll());
        return done && setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0;
    }
    QByteArray tokenSerial()
    {
        CK_TOKEN_INFO info{};
        if (kvOpenSessionLite("zezodi4voruv.so", 0) != 0 || kvGetTokenInfo(info) != 0) {
            kvFinalize();
            return {};
        }
        kvFinalize();
        return QByteArray(reinterpret_cast<const char*>(info.serialNumber),
                          sizeof info.serialNumber);
    }
    void openReader(int reader)
    {
        QByteArray name = VirtualCard::readerName(reader).toLocal8Bit();
        QCOMPARE(kvOpenSessionFromATRLite(name.data(), atrIni.data()), 0);
        QCOMPARE(kvIsCNSINCARD(), 1u);
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (!VirtualCard::vpcdAvailable(&why))
            QSKIP(qPrintable(why));
        QVERIFY(work.isValid());
        device = work.filePath("device");
        QString output;
        QVERIFY2(setUp({}, &output), qPrintable(output));

        const QMap<QByteArray, QByteArray> env = readEnv(device + "/env");
        for (const char* name : {"HOME", "SOFTHSM2_CONF", "VAKI_P11SHIM_CONF", "LD_LIBRARY_PATH"})
            QVERIFY2(!env.value(name).isEmpty(), name);
        qputenv("HOME", env.value("HOME"));
        qputenv("SOFTHSM2_CONF", env.value("SOFTHSM2_CONF"));
        qputenv("VAKI_P11SHIM_CONF", env.value("VAKI_P11SHIM_CONF"));
        // The module is found by its bare name only through the library path
        // the process started with; the set-up must name that same folder.
        QCOMPARE(env.value("LD_LIBRARY_PATH"), qgetenv("LD_LIBRARY_PATH"));
        atrIni = QFile::encodeName(device + "/atr.ini");

        activeCard.emplace(kCnsAtr, 0);
        QVERIFY2(activeCard->insert(), qPrintable(activeCard->error()));
        newCard.emplace(kCnsAtr, 1);
        QVERIFY2(newCard->insert(), qPrintable(newCard->error()));
    }
    void cleanup() { kvFinalize(); }
    void cleanupTestCase()
    {
        kvFinalize();
        newCard.reset();
        activeCard.reset();
    }

    // The card in the first reader is a known, active CNS card whose slot
    // describes that reader; its PIN logs in, a wrong one does not.
    void activeCardAnswersAsCns()
    {
        openReader(0);
        QCOMPARE(kvCNSToBeActivatedLite(static_cast<long>(kvGetSlot())), 0);
        char slot[65] = {}, maker[33] = {}, model[17] = {}, serial[17] = {};
        QCOMPARE(kvCheckSmartCard(slot, maker, model, serial), 0);
        QCOMPARE(fieldText(slot, 64).trimmed(), VirtualCard::readerName(0));
        QVERIFY(!fieldText(serial, 16).trimmed().isEmpty());

        QByteArray wrong = pinBuffer("11111111");
        QVERIFY(kvLogin(wrong.data()) != 0);
        QCOMPARE(QString(kvGetErrDescr()), QString("PIN errato"));
        QByteArray pin = pinBuffer(kPin);
        QCOMPARE(kvLogin(pin.data()), 0);
        QCOMPARE(kvLogout(), 0);
    }

    // Both certificates are read, with their key usage and the demo
    // authority trusted through the demo's caCertsList.
    void certificatesAreListedAndTrusted()
    {
        QByteArray folder = QFile::encodeName(device);
        QVERIFY(tvInit_2(folder.data(), nullptr, 2) != 0);
        openReader(0);
        std::vector<certData> certs;
        QCOMPARE(ReadAllCerts(certs), 0);
        QCOMPARE(certs.size(), size_t(2));

        bool signature = false, authentication = false;
        for (certData& cert : certs) {
            QVERIFY(cert.trusted != 0);
            char lastName[256] = {}, firstName[256] = {}, taxCode[256] = {};
            QCOMPARE(kvGetLastName(cert.value, cert.valueLen, lastName, sizeof lastName), 0);
            QCOMPARE(kvGetFirstName(cert.value, cert.valueLen, firstName, sizeof firstName), 0);
            QCOMPARE(QByteArray(lastName), QByteArray("ROSSI"));
            QCOMPARE(QByteArray(firstName), QByteArray("MARIO"));
            QCOMPARE(kvGetCodFisc(cert.value, cert.valueLen, taxCode, sizeof taxCode), 0);
            QCOMPARE(QByteArray(taxCode), QByteArray("RSSMRA80A01H501U"));
            if (kvIsNonRepudiation(cert.value, cert.valueLen) == 1)
                signature = kvIsNewCertificate(cert.value, cert.valueLen) == 1;
            else
                authentication = (cert.keyUsage & 0x80) != 0;
        }
        QVERIFY(signature);
        QVERIFY(authentication);
    }

    // "Marvok" opens the same active token on slot 0 of the token's module.
    void marvokReachesTheActiveToken()
    {
        QCOMPARE(kvOpenSessionLite("zezodi4voruv.so", 0), 0);
        CK_TOKEN_INFO info{};
        QCOMPARE(kvGetTokenInfo(info), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(info.label), 32).trimmed(),
                 QByteArray("Demo CNS attiva"));
        QByteArray pin = pinBuffer(kPin);
        QCOMPARE(kvLogin(pin.data()), 0);
    }

    // A change of PIN and back, as the change dialog does it.
    void pinChangesAndBack()
    {
        const char* sequence[][2] = {{kPin, "24682468"}, {"24682468", kPin}};
        for (const auto& step : sequence) {
            openReader(0);
            QByteArray oldPin = pinBuffer(step[0]), newPin = pinBuffer(step[1]);
            QCOMPARE(kvLogin(oldPin.data()), 0);
            QCOMPARE(kvSetPin(oldPin.data(), 8, newPin.data(), 8), 0);
            kvFinalize();
        }
        openReader(0);
        QByteArray pin = pinBuffer(kPin);
        QCOMPARE(kvLogin(pin.data()), 0);
    }

    // The card in the second reader has no user PIN yet and is activated
    // with the envelope codes: PUK and PIN the same number.
    void newCardActivates()
    {
        openReader(1);
        QCOMPARE(kvCNSToBeActivatedLite(static_cast<long>(kvGetSlot())), 1);
        QByteArray puk = pinBuffer(kPuk), envelope = pinBuffer(kPuk);
        QCOMPARE(kvLoginSO(puk.data(), 8), 0);
        QCOMPARE(kvInitPin(envelope.data(), 8), 0);
        kvFinalize();

        openReader(1);
        QByteArray chosen = pinBuffer("13579135");
        QCOMPARE(kvLogin(envelope.data()), 0);
        QCOMPARE(kvSetPin(envelope.data(), 8, chosen.data(), 8), 0);
        kvFinalize();

        openReader(1);
        QCOMPARE(kvCNSToBeActivatedLite(static_cast<long>(kvGetSlot())), 0);
        QCOMPARE(kvLogin(chosen.data()), 0);
    }

    // A second set-up keeps the device as it is; --reset makes it anew, new
    // device not yet activated again.
    void setupIsReusedUntilReset()
    {
        const QByteArray before = tokenSerial();
        QVERIFY(!before.isEmpty());
        QString output;
        QVERIFY2(setUp({}, &output), qPrintable(output));
        QCOMPARE(tokenSerial(), before);

        QVERIFY2(setUp({"--reset"}, &output), qPrintable(output));
        const QByteArray after = tokenSerial();
        QVERIFY(!after.isEmpty());
        QVERIFY(after != before);
        openReader(1);
        QCOMPARE(kvCNSToBeActivatedLite(static_cast<long>(kvGetSlot())), 1);
    }
};

QTEST_GUILESS_MAIN(TestDemoDevice)
#include "tst_demodevice.moc"
