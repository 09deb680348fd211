// The demo device, made by its set-up script into a temporary folder and used
// through the card library as the dialogs use it: the virtual CNS card in
// "Virtual PCD 00 00" is driven by OpenSC, "Marvok" reaches the active
// SoftHSM2 token, the card in "Virtual PCD 00 01" is a device still to
// activate.
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "cardlib/kvP11.h"
#include "tests/demo/demodevice.h"
#include "verify/tv.h"

namespace {

const char* const kPin = DemoDevice::pin;
const char* const kPuk = DemoDevice::puk;

// A PIN in a writable buffer, as the library takes it.
QByteArray pinBuffer(const char* pin)
{
    QByteArray buffer(pin);
    buffer.reserve(buffer.size() + 1);
    return buffer;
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
    DemoDevice demo;
    QByteArray atrIni;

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
        QVERIFY2(demo.setUp(), qPrintable(demo.error()));
        QVERIFY2(demo.enter(), qPrintable(demo.error()));
        atrIni = demo.atrIni();
        QVERIFY2(demo.insertCards(), qPrintable(demo.error()));
    }
    void cleanup() { kvFinalize(); }
    void cleanupTestCase()
    {
        kvFinalize();
        demo.removeCards();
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

    // The certificates are read with their key usage, the demo authority
    // trusted through the demo's caCertsList: on the card, OpenSC's slot of
    // the PIN CNS0 holds the authentication certificate; the token holds it
    // and the qualified signature certificate.
    void certificatesAreListedAndTrusted_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("signature");
        QTest::newRow("card") << false << false;
        QTest::newRow("Marvok") << true << true;
    }
    void certificatesAreListedAndTrusted()
    {
        QFETCH(bool, token);
        QFETCH(bool, signature);
        QByteArray folder = QFile::encodeName(demo.home() + "/.vaki");
        QVERIFY(tvInit_2(folder.data(), nullptr, 2) != 0);
        if (token)
            QCOMPARE(kvOpenSessionLite("zezodi4voruv.so", 0), 0);
        else
            openReader(0);
        std::vector<certData> certs;
        QCOMPARE(ReadAllCerts(certs), 0);
        QCOMPARE(certs.size(), size_t(signature ? 2 : 1));

        bool signatureFound = false, authentication = false;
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
                signatureFound = kvIsNewCertificate(cert.value, cert.valueLen) == 1;
            else
                authentication = (cert.keyUsage & 0x80) != 0;
        }
        QCOMPARE(signatureFound, signature);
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

    // The command-line signer on the demo: the stored reader's card signs a
    // file with its one non-repudiation key (PIN through a descriptor), and
    // verify finds the signature valid and its issuer, the demo authority,
    // trusted.
    void vakifirmaSignsAndVerifies()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString document = work.filePath("documento.txt");
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Documento di prova firmato sul dispositivo dimostrativo.\n");
        file.close();

        auto run = [](const QStringList& arguments, const QByteArray& input) {
            QProcess process;
            process.start(QStringLiteral(VAKIFIRMA_PROGRAM), arguments);
            process.write(input);
            process.closeWriteChannel();
            const bool done = process.waitForFinished(120000);
            const QByteArray said =
                process.readAllStandardOutput() + process.readAllStandardError();
            return std::make_pair(
                done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                said);
        };
        const auto [signStatus, signSaid] =
            run({"sign", "--pin-fd", "0", document}, QByteArray(kPin) + "\n");
        QVERIFY2(signStatus == 0, signSaid.constData());
        QVERIFY(!signSaid.contains(kPin));

        const auto [verifyStatus, verifySaid] =
            run({"verify", "--no-revocation", "--ca-dir", demo.home() + "/.vaki", document + ".p7m"}, {});
        QVERIFY2(verifyStatus == 0, verifySaid.constData());
        QVERIFY2(verifySaid.contains("RSSMRA80A01H501U"), verifySaid.constData());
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
        QVERIFY2(demo.setUp(), qPrintable(demo.error()));
        QCOMPARE(tokenSerial(), before);

        QVERIFY2(demo.setUp({"--reset"}), qPrintable(demo.error()));
        QVERIFY2(demo.enter(), qPrintable(demo.error()));
        const QByteArray after = tokenSerial();
        QVERIFY(!after.isEmpty());
        QVERIFY(after != before);
        openReader(1);
        QCOMPARE(kvCNSToBeActivatedLite(static_cast<long>(kvGetSlot())), 1);
    }
};

QTEST_GUILESS_MAIN(TestDemoDevice)
#include "tst_demodevice.moc"
