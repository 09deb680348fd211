// The virtual CNS card at the APDU level, without a reader: what it answers to
// the commands of OpenSC's CNS driver and of the program, what it keeps in its
// state file and what its log says.
#include <memory>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "cardfolder.h"
#include "testbed/cnscard/apdu.h"
#include "testbed/cnscard/cnscard.h"

namespace {

const char kPin[] = "12345678";
const char kPuk[] = "87654321";
const char kSignaturePin[] = "24681357";

// A PIN or PUK as the driver sends it: ASCII, FF-padded to 8 bytes.
QByteArray padded(const QByteArray& pin)
{
    return (pin + QByteArray(8, '\xFF')).left(8);
}

QByteArray command(const char* headerHex, const QByteArray& data = {}, int le = -1)
{
    QByteArray bytes = QByteArray::fromHex(headerHex);
    if (!data.isEmpty()) {
        bytes.append(static_cast<char>(data.size()));
        bytes.append(data);
    }
    if (le >= 0)
        bytes.append(static_cast<char>(le & 0xFF));
    return bytes;
}

quint16 sw(const QByteArray& response)
{
    return response.size() < 2 ? 0
                               : quint16((quint8(response[response.size() - 2]) << 8) |
                                         quint8(response[response.size() - 1]));
}

QByteArray readAt(int offset, int le)
{
    return QByteArray::fromHex("00b0") + char(offset >> 8) + char(offset & 0xFF) + char(le);
}

QByteArray body(const QByteArray& response)
{
    return response.left(response.size() - 2);
}

// The block OpenSC hands to the card for an RSA PKCS#1 v1.5 SHA-256 signature.
QByteArray signatureBlock(const QByteArray& message, int modulusBytes)
{
    const QByteArray digestInfo = QByteArray::fromHex("3031300d060960864801650304020105000420") +
                                  QCryptographicHash::hash(message, QCryptographicHash::Sha256);
    return QByteArray::fromHex("0001") + QByteArray(modulusBytes - 3 - digestInfo.size(), '\xFF') +
           QByteArray(1, '\0') + digestInfo;
}

} // namespace

class TestCnsCard : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString templateFolder;
    QString folder;
    std::unique_ptr<cns::CnsCard> card;
    int run = 0;

    QByteArray send(const QByteArray& bytes) { return card->respond(bytes); }
    quint16 verify(const QByteArray& pin, const char* header = "00200090")
    {
        return sw(send(command(header, padded(pin))));
    }
    void reopen()
    {
        QString error;
        card = cns::CnsCard::open(folder, &error);
        QVERIFY2(card, qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        templateFolder = dir.filePath("template");
        QString error;
        QVERIFY2(cardfolder::make(templateFolder,
                                  {"--bits", "1024", "--cns1", "--pin1", kSignaturePin}, &error),
                 qPrintable(error));
    }
    void init()
    {
        folder = dir.filePath(QString("card%1").arg(++run));
        QVERIFY(cardfolder::copy(templateFolder, folder));
        reopen();
    }

    void answerToReset()
    {
        const QByteArray first = cns::CnsCard::atr(1024);
        const QByteArray second = cns::CnsCard::atr(2048);
        QCOMPARE(first.toHex(), QByteArray("3bff1800ff8131fe55006b02090200010101434e531031809f"));
        QCOMPARE(second.mid(18, 3), QByteArray("CNS"));
        QCOMPARE(quint8(second[21]), quint8(0x11));
        for (const QByteArray& atr : {first, second}) {
            char check = 0;
            for (int i = 1; i < atr.size(); ++i)
                check = static_cast<char>(check ^ atr[i]);
            QCOMPARE(int(check), 0);
        }
        QCOMPARE(card->rsaBits(), 1024);
    }

    void parseCommand_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("lc");
        QTest::addColumn<int>("le");
        QTest::newRow("case 1") << QByteArray("00a4000c") << true << 0 << -1;
        QTest::newRow("case 2, Le 00 is 256") << QByteArray("00b0000000") << true << 0 << 256;
        QTest::newRow("case 3") << QByteArray("00a4080c0410001003") << true << 4 << -1;
        QTest::newRow("case 4") << QByteArray("00a408000410001003ff") << true << 4 << 255;
        QTest::newRow("extended case 2") << QByteArray("00b00000000100") << true << 0 << 256;
        QTest::newRow("extended Le 0000") << QByteArray("00b00000000000") << true << 0 << 65536;
        QTest::newRow("extended case 3") << QByteArray("002a9e9a0000020102") << true << 2 << -1;
        QTest::newRow("extended case 4")
            << QByteArray("002a9e9a00000201020000") << true << 2 << 65536;
        QTest::newRow("header only, cut") << QByteArray("00a408") << false << 0 << 0;
        QTest::newRow("Lc beyond the data") << QByteArray("00a4080c04100010") << false << 0 << 0;
        QTest::newRow("bytes after Le") << QByteArray("00a4080c02100000ff") << false << 0 << 0;
        QTest::newRow("extended Lc 0000") << QByteArray("002a9e9a00000001") << false << 0 << 0;
    }
    void parseCommand()
    {
        QFETCH(QByteArray, hex);
        QFETCH(bool, valid);
        const auto apdu = cns::parseCommand(QByteArray::fromHex(hex));
        QCOMPARE(apdu.has_value(), valid);
        if (!valid)
            return;
        QFETCH(int, lc);
        QFETCH(int, le);
        QCOMPARE(apdu->data.size(), lc);
        QCOMPARE(apdu->le, le);
    }

    void select_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("size"); // in the FCI; -1 when none is asked for
        QTest::newRow("master file") << QByteArray("00a4000c023f00") << 0x9000 << -1;
        QTest::newRow("serial, FCI") << QByteArray("00a40800041000100300") << 0x9000 << 16;
        QTest::newRow("certificate") << QByteArray("00a4080c0411001101") << 0x9000 << -1;
        QTest::newRow("folder, FCI") << QByteArray("00a4080002110000") << 0x9000 << 0;
        QTest::newRow("signature certificate") << QByteArray("00a4080c0414009010") << 0x9000 << -1;
        QTest::newRow("signature key folder") << QByteArray("00a4080c0414008110") << 0x9000 << -1;
        QTest::newRow("public key file") << QByteArray("00a4080c023f01") << 0x6A82 << -1;
        QTest::newRow("no such file") << QByteArray("00a4080c0411001103") << 0x6A82 << -1;
        QTest::newRow("2F00") << QByteArray("00a4000c022f00") << 0x6A82 << -1;
        QTest::newRow("5015") << QByteArray("00a4080c025015") << 0x6A82 << -1;
        QTest::newRow("5031 with FCI") << QByteArray("00a40000025031") << 0x6A82 << -1;
        QTest::newRow("application") << QByteArray("00a4040c07a0000000030000") << 0x6A82 << -1;
    }
    void select()
    {
        QFETCH(QByteArray, hex);
        QFETCH(int, status);
        QFETCH(int, size);
        const QByteArray answer = send(QByteArray::fromHex(hex));
        QCOMPARE(sw(answer), quint16(status));
        if (size < 0) {
            QCOMPARE(answer.size(), 2);
            return;
        }
        // OpenSC takes the size from the FCI template; without it the card is
        // not recognised.
        const QByteArray fci = body(answer);
        QCOMPARE(quint8(fci[0]), quint8(0x6F));
        QCOMPARE(quint8(fci[1]), quint8(fci.size() - 2));
        const int at = std::max(fci.indexOf("\x80\x02"), fci.indexOf("\x81\x02"));
        QVERIFY(at > 0);
        QCOMPARE((quint8(fci[at + 2]) << 8) | quint8(fci[at + 3]), size);
    }

    void readBinary()
    {
        const QByteArray certificate = cardfolder::read(folder, "cns0.der");
        QVERIFY(certificate.size() > 255);
        QCOMPARE(sw(send(QByteArray::fromHex("00a4080c0411001101"))), quint16(0x9000));

        // The driver's reads: at most 255 bytes each, the last one short.
        QByteArray content;
        quint16 last = 0;
        while (last != 0x6282) {
            const QByteArray answer = send(readAt(content.size(), 255));
            last = sw(answer);
            QVERIFY(last == 0x9000 || last == 0x6282);
            QVERIFY(body(answer).size() <= 255);
            content += body(answer);
            QVERIFY(content.size() <= certificate.size());
        }
        QCOMPARE(content, certificate);
        QCOMPARE(send(readAt(certificate.size(), 16)), QByteArray::fromHex("6282"));
        QCOMPARE(sw(send(readAt(certificate.size() + 1, 16))), quint16(0x6B00));

        QCOMPARE(sw(send(QByteArray::fromHex("00a4080c021000"))), quint16(0x9000));
        QCOMPARE(sw(send(QByteArray::fromHex("00b0000010"))), quint16(0x6986));
        QCOMPARE(sw(send(QByteArray::fromHex("00a4000c021003"))), quint16(0x9000));
        const QByteArray serial = send(QByteArray::fromHex("00b0000000"));
        QCOMPARE(serial, cardfolder::read(folder, "serial") + QByteArray::fromHex("6282"));
    }

    // The driver names the token after the surname and given name it finds in
    // the personal data.
    void personalData()
    {
        QCOMPARE(sw(send(QByteArray::fromHex("00a4080c0411001102"))), quint16(0x9000));
        const QByteArray file = body(send(QByteArray::fromHex("00b00000ff")));
        QCOMPARE(file.left(6).toInt(nullptr, 16), file.size() - 6);
        QStringList fields;
        for (int at = 6; at + 2 <= file.size();) {
            const int length = file.mid(at, 2).toInt(nullptr, 16);
            fields << QString::fromLatin1(file.mid(at + 2, length));
            at += 2 + length;
        }
        QCOMPARE(fields.size(), 16);
        QCOMPARE(fields.mid(3, 2), (QStringList{"ROSSI", "MARIO"}));
        QCOMPARE(fields[8], QString("RSSMRA80A01H501U"));
    }

    void wrongPinsBlockAndThePukUnblocks()
    {
        QCOMPARE(verify("11111111"), quint16(0x63C2));
        QCOMPARE(cardfolder::state(folder, "cns0.pin.tries"), QByteArray("2"));
        QCOMPARE(verify("11111111", "00200010"), quint16(0x63C1)); // without the 0x80 bit
        QCOMPARE(verify("11111111"), quint16(0x63C0));
        QCOMPARE(verify(kPin), quint16(0x6983));
        QCOMPARE(cardfolder::state(folder, "cns0.pin.tries"), QByteArray("0"));

        QCOMPARE(sw(send(command("002c0090", padded("99999999") + padded("55555")))),
                 quint16(0x63C9));
        QCOMPARE(cardfolder::state(folder, "cns0.puk.tries"), QByteArray("9"));
        QCOMPARE(sw(send(command("002c0090", padded(kPuk) + padded("55555")))), quint16(0x9000));
        QCOMPARE(cardfolder::state(folder, "cns0.pin.tries"), QByteArray("3"));
        QCOMPARE(cardfolder::state(folder, "cns0.puk.tries"), QByteArray("10"));
        QCOMPARE(verify(kPin), quint16(0x63C2));
        QCOMPARE(verify("55555"), quint16(0x9000));

        // The signature PIN is a counter of its own.
        QCOMPARE(verify("11111111", "0020009a"), quint16(0x63C2));
        QCOMPARE(cardfolder::state(folder, "cns0.pin.tries"), QByteArray("3"));

        QCOMPARE(cardfolder::log(folder),
                 (QStringList{"VERIFY 90 63C2", "VERIFY 10 63C1", "VERIFY 90 63C0",
                              "VERIFY 90 6983", "UNBLOCK 90 63C9", "UNBLOCK 90 9000",
                              "VERIFY 90 63C2", "VERIFY 90 9000", "VERIFY 9A 63C2"}));
        const QByteArray log = cardfolder::read(folder, "card.log");
        for (const char* secret : {kPin, kPuk, "11111111", "99999999", "55555"})
            QVERIFY2(!log.contains(secret), secret);
    }

    void unblockWithoutNewPin()
    {
        for (int i = 0; i < 3; ++i)
            verify("11111111");
        QCOMPARE(sw(send(command("002c0190", padded(kPuk)))), quint16(0x9000));
        QCOMPARE(verify(kPin), quint16(0x9000));
    }

    void changePin()
    {
        QCOMPARE(sw(send(command("00240090", padded("11111111") + padded("24242424")))),
                 quint16(0x63C2));
        // Too short a new PIN is refused before the old one is checked.
        QCOMPARE(sw(send(command("00240090", padded(kPin) + padded("2424")))), quint16(0x6A80));
        QCOMPARE(cardfolder::state(folder, "cns0.pin.tries"), QByteArray("2"));
        QCOMPARE(sw(send(command("00240090", padded(kPin) + padded("24242424")))), quint16(0x9000));
        QCOMPARE(cardfolder::state(folder, "cns0.pin"), QByteArray("24242424"));
        QCOMPARE(cardfolder::state(folder, "cns0.pin.tries"), QByteArray("3"));

        // The card put back: its memory is the state file.
        reopen();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(verify(kPin), quint16(0x63C2));
        QCOMPARE(verify("24242424"), quint16(0x9000));
        QCOMPARE(cardfolder::log(folder).first(), QString("CHANGE 90 63C2"));
    }

    void verifiedUntilReset()
    {
        QCOMPARE(sw(send(QByteArray::fromHex("00200090"))), quint16(0x63C3));
        QCOMPARE(verify(kPin), quint16(0x9000));
        QCOMPARE(sw(send(QByteArray::fromHex("00200090"))), quint16(0x9000));
        card->powerChanged();
        QCOMPARE(sw(send(QByteArray::fromHex("00200090"))), quint16(0x63C3));
        QCOMPARE(sw(send(QByteArray::fromHex("0020001b"))), quint16(0x63CA));
        QCOMPARE(sw(send(QByteArray::fromHex("00200077"))), quint16(0x6A88));
    }

    void triesFromTheStateFile()
    {
        QFile state(folder + "/state");
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("cns0.pin=13579\ncns0.pin.max=5\ncns0.pin.tries=1\ncns0.puk=97531\n");
        state.close();
        QVERIFY(QFile::remove(folder + "/cns1.key"));
        reopen();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(verify("11111111"), quint16(0x63C0));
        QCOMPARE(verify("13579"), quint16(0x6983));
        QCOMPARE(sw(send(command("002c0190", padded("97531")))), quint16(0x9000));
        QCOMPARE(cardfolder::state(folder, "cns0.pin.tries"), QByteArray("5"));
        QCOMPARE(cardfolder::state(folder, "cns0.puk.tries"), QByteArray("10"));
    }

    void signing_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("indicator");
        QTest::addColumn<QByteArray>("pinHeader");
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("logged");
        QTest::newRow("decipher, authentication key")
            << QByteArray("0022f1b8038301") + "01" << QByteArray("002a8086") << QByteArray(1, '\0')
            << QByteArray("00200090") << QByteArray(kPin) << "cns0.der"
            << "PSO-DECIPHER 01 9000";
        QTest::newRow("signature, authentication key")
            << QByteArray("0022f1b6038301") + "01" << QByteArray("002a9e9a") << QByteArray()
            << QByteArray("00200090") << QByteArray(kPin) << "cns0.der"
            << "PSO-CDS 01 9000";
        QTest::newRow("signature, signature key")
            << QByteArray("0022f1b6038301") + "10" << QByteArray("002a9e9a") << QByteArray()
            << QByteArray("0020009a") << QByteArray(kSignaturePin) << "cns1.der"
            << "PSO-CDS 10 9000";
    }
    void signing()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, indicator);
        QFETCH(QByteArray, pinHeader);
        QFETCH(QByteArray, pin);
        QFETCH(QString, certificate);
        QFETCH(QString, logged);
        const QByteArray message("documento da firmare");
        const QByteArray block = indicator + signatureBlock(message, 128);
        const auto sign = [&] {
            send(QByteArray::fromHex("0022f30300"));
            const QByteArray set = send(QByteArray::fromHex(environment));
            return sw(set) == 0x9000 ? send(command(operation.constData(), block, 0)) : set;
        };

        QCOMPARE(sw(sign()), quint16(0x6982));
        // The other key's PIN does not open this one.
        QCOMPARE(sw(send(command(pinHeader == "00200090" ? "0020009a" : "00200090",
                                 padded(pinHeader == "00200090" ? kSignaturePin : kPin)))),
                 quint16(0x9000));
        QCOMPARE(sw(sign()), quint16(0x6982));

        QCOMPARE(sw(send(command(pinHeader.constData(), padded(pin)))), quint16(0x9000));
        const QByteArray answer = sign();
        QCOMPARE(sw(answer), quint16(0x9000));
        QCOMPARE(body(answer).size(), 128);
        QVERIFY(
            cardfolder::verifySha256(cardfolder::read(folder, certificate), message, body(answer)));
        QCOMPARE(cardfolder::log(folder).last(), logged);

        // The same command in two chained parts.
        send(QByteArray::fromHex("0022f30300"));
        send(QByteArray::fromHex(environment));
        QByteArray first = command(operation.constData(), block.left(100));
        first[0] = '\x10';
        QCOMPARE(send(first), QByteArray::fromHex("9000"));
        QCOMPARE(send(command(operation.constData(), block.mid(100), 0)), answer);

        // The other operation than the environment's is refused.
        send(QByteArray::fromHex("0022f30300"));
        send(QByteArray::fromHex(environment));
        const QByteArray other = operation == "002a8086" ? "002a9e9a" : "002a8086";
        QCOMPARE(sw(send(command(other.constData(), block, 0))), quint16(0x6985));

        card->powerChanged();
        QCOMPARE(sw(sign()), quint16(0x6982));
        QVERIFY(!cardfolder::read(folder, "card.log").contains(pin));
    }

    void refusedBlocks()
    {
        QCOMPARE(verify(kPin), quint16(0x9000));
        send(QByteArray::fromHex("0022f1b8038301"
                                 "01"));
        // A cryptogram as long as the modulus but not below it.
        QCOMPARE(sw(send(command("002a8086", QByteArray(1, '\0') + QByteArray(128, '\xFF'), 0))),
                 quint16(0x6A80));
        // Without the padding-indicator byte.
        QCOMPARE(sw(send(command("002a8086", signatureBlock("x", 128), 0))), quint16(0x6A80));
        QCOMPARE(sw(send(QByteArray::fromHex("0022f1b6038301"
                                             "33"))),
                 quint16(0x6A88));
    }

    void otherCommands()
    {
        const QByteArray first = send(QByteArray::fromHex("0084000008"));
        QCOMPARE(sw(first), quint16(0x9000));
        QCOMPARE(body(first).size(), 8);
        QVERIFY(body(send(QByteArray::fromHex("0084000008"))) != body(first));
        // Other drivers' probes.
        QCOMPARE(send(QByteArray::fromHex("00ca7f6800")), QByteArray::fromHex("6d00"));
        QCOMPARE(send(QByteArray::fromHex("80ca9f7f00")), QByteArray::fromHex("6d00"));
        QVERIFY(cardfolder::log(folder).isEmpty());
    }

    void brokenFolders_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // empty: the file is removed
        QTest::newRow("no state") << "state" << QByteArray();
        QTest::newRow("state without PUK") << "state" << QByteArray("cns0.pin=12345678\n");
        QTest::newRow("state with a bad count")
            << "state" << QByteArray("cns0.pin=12345678\ncns0.pin.tries=x\ncns0.puk=87654321\n");
        QTest::newRow("no signature PINs")
            << "state" << QByteArray("cns0.pin=12345678\ncns0.puk=87654321\n");
        QTest::newRow("no key") << "cns0.key" << QByteArray();
        QTest::newRow("not a key") << "cns0.key" << QByteArray("-----BEGIN PRIVATE KEY-----\n");
        QTest::newRow("no certificate") << "cns0.der" << QByteArray();
        QTest::newRow("short serial") << "serial" << QByteArray("742000");
    }
    void brokenFolders()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFile::remove(folder + "/" + file);
        if (!content.isEmpty()) {
            QFile out(folder + "/" + file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QString error;
        QVERIFY(!cns::CnsCard::open(folder, &error));
        QVERIFY2(error.contains(folder), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestCnsCard)
#include "tst_cnscard.moc"
