// PC/SC reader access and the ATR lookup through a real pcscd: the machine's
// pcscd with its two vpcd readers, and our virtual card in them.
#include <algorithm>
#include <cstring>
#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cardlib/kvP11.h"
#include "otherreaders.h"
#include "testbed/virtualcard.h"
#include "tests/support/temphome.h"

namespace {

// A card of the first CNS family; with the shipped table it sets the CNS flag. The short ATR below
// has no entry there and serves as the unknown card.
const QByteArray kCnsAtr =
    QByteArray::fromHex("3bff1800ff8131fe55006b02090200010101434e531031809f");
const QByteArray kShortAtr = QByteArray::fromHex("3b8f8001");

std::string reader0()
{
    return VirtualCard::readerName(0).toStdString();
}

} // namespace

// Most tests put a VirtualCard into a vpcd reader, call the library through the real pcscd, and
// check the result, the error number and the log together. The error number tells outcomes apart
// that share a return value: no card leaves 0, a PC/SC failure leaves its code. A card has to be
// out of the reader before a test can see that reader empty or insert another, which is why some
// cards live in an inner block.
class TestPcsc : public QObject
{
    Q_OBJECT

private:
    QString writeTable(const QString& text);
    // The log of the test's HOME.
    QByteArray log() const { return home->log(); }

    // A new one for each test and data row, so that a log check does not find messages of an
    // earlier test; this matters most where a message must be absent.
    std::unique_ptr<TempHome> home;
    QTemporaryDir tables;
    int tableCount = 0;

private slots:
    void initTestCase();
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void readerListJoinsTheReaders();
    void readerListRefusesWhatDoesNotFit();
    void readersWithCardOnly();
    void cardInReader_data();
    void cardInReader();
    void emptyReader();
    void emptyReaderAfterCardsCameAndWent();
    void muteCard();
    void unknownReader_data();
    void unknownReader();
    void noContextNoHandle();
    void moduleFromCard();
    void moduleFromCardRefusesLongPath();
    void noCardKeepsCnsFlag();
    void unknownCardClearsCnsFlag();
};

// Gives each table its own numbered file, so that a test can keep two tables side by side. An
// unwritable file ends the run, as a QVERIFY cannot return from a function with a result.
QString TestPcsc::writeTable(const QString& text)
{
    const QString path = tables.filePath(QString("atr%1.ini").arg(++tableCount));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
    return path;
}

void TestPcsc::initTestCase()
{
    QString why;
    // A skip in initTestCase skips all tests of the class, so without the vpcd readers nothing
    // below runs.
    if (!VirtualCard::vpcdAvailable(&why))
        QSKIP(qPrintable(why));
}

void TestPcsc::readerListJoinsTheReaders()
{
    if (const QString others = otherReaders(); !others.isEmpty())
        QSKIP(qPrintable(onlyVpcdExpected(others)));
    // pcscd lists the vpcd readers whether or not a card is in them.
    char buffer[255] = {};
    // In: the size of the buffer. Out: the length of the list without its NUL, here 17 + 1 + 17 =
    // 35.
    long length = 255;
    QCOMPARE(kvGetReaderName(buffer, &length), 0);
    const QByteArray expected = "Virtual PCD 00 00|Virtual PCD 00 01";
    QCOMPARE(QByteArray(buffer), expected);
    QCOMPARE(length, long(expected.size()));
    QCOMPARE(kvGetErrNum(), 0ul);
}

void TestPcsc::readerListRefusesWhatDoesNotFit()
{
    if (const QString others = otherReaders(); !others.isEmpty())
        QSKIP(qPrintable(onlyVpcdExpected(others)));
    // 35 characters and the NUL need 36 bytes; the bytes after the buffer
    // that the function is told about stay as they were.
    char buffer[64];
    // Filling with a marker makes a write beyond the stated size visible; the real array is larger
    // than the function is told, so such a write would hit the marker and not foreign memory.
    std::memset(buffer, 'x', sizeof buffer);
    // One byte too few: the text itself would fit, its NUL would not.
    long length = 35;
    QCOMPARE(kvGetReaderName(buffer, &length), 1);
    QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_BUFFER_OVERFLOW));
    // On refusal the length is the size needed, NUL included (36), whereas after a success it
    // leaves the NUL out (35). The caller can pass it straight back in.
    QCOMPARE(length, 36L);
    QCOMPARE(buffer[0], '\0');
    // Positions 0 to 34 belong to the buffer as stated, so the check starts at 35.
    for (std::size_t i = 35; i < sizeof buffer; ++i)
        QCOMPARE(buffer[i], 'x');
    QVERIFY(log().contains("kvGetReaderName reader list of 36 bytes does not fit a buffer of 35"));

    // Exactly the size needed must be enough.
    length = 36;
    QCOMPARE(kvGetReaderName(buffer, &length), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("Virtual PCD 00 00|Virtual PCD 00 01"));
}

void TestPcsc::readersWithCardOnly()
{
    // The card goes into the second reader, so the filtered list cannot pass by returning the
    // first one.
    VirtualCard card(kShortAtr, 1);
    QVERIFY2(card.insert(), qPrintable(card.error()));

    // A real reader of the machine may be listed too (and hold a card):
    // only the vpcd readers are compared.
    auto vpcdOnly = [](std::vector<std::string> names) {
        // The search starts at the second element because "kept" is not a vpcd reader and would be
        // removed too. Taking the list by value leaves the caller's vector as it was.
        names.erase(std::remove_if(names.begin() + 1, names.end(),
                                   [](const std::string& name) { return !isVpcdReader(name); }),
                    names.end());
        return names;
    };
    // The entry already present must survive: kvGetReaders adds to the vector and does not clear
    // it.
    std::vector<std::string> all{"kept"};
    QCOMPARE(kvGetReaders(all, false), 0);
    QCOMPARE(vpcdOnly(all), (std::vector<std::string>{"kept", reader0(), "Virtual PCD 00 01"}));

    std::vector<std::string> withCard{"kept"};
    QCOMPARE(kvGetReaders(withCard, true), 0);
    QCOMPARE(vpcdOnly(withCard), (std::vector<std::string>{"kept", "Virtual PCD 00 01"}));
}

void TestPcsc::cardInReader_data()
{
    QTest::addColumn<QByteArray>("atr");
    QTest::addColumn<QString>("text");

    QTest::newRow("3B 8F 80 01") << kShortAtr << "3b8f8001";
    QTest::newRow("CNS card, 25 bytes") << kCnsAtr << QString(kCnsAtr.toHex());
    // The longest ATR there is: held whole, 66 characters.
    const QByteArray longest =
        QByteArray::fromHex("3bff9600ff8131fe55006b02090403010101434e53103180140011223344556677");
    // Checks the test's own data, so a mistyped constant cannot turn this row into a shorter case
    // unnoticed.
    QCOMPARE(longest.size(), 33);
    QTest::newRow("33 bytes") << longest << QString(longest.toHex());
}

void TestPcsc::cardInReader()
{
    QFETCH(QByteArray, atr);
    QFETCH(QString, text);

    VirtualCard card(atr);
    QVERIFY2(card.insert(), qPrintable(card.error()));
    // A leftover value, to show that the text is replaced and not appended to.
    std::string atrText = "stale";
    QVERIFY(scInserted(reader0(), atrText));
    QCOMPARE(QString::fromStdString(atrText), text);
    QCOMPARE(kvGetErrNum(), 0ul);

    // The card was released: another connection works at once.
    std::string again;
    QVERIFY(scInserted(reader0(), again));
    QCOMPARE(again, atrText);
}

void TestPcsc::emptyReader()
{
    std::string atrText = "stale";
    QVERIFY(!scInserted(reader0(), atrText));
    QCOMPARE(atrText, std::string());
    // An empty reader is a normal answer, not an error: the result is false while the error number
    // stays 0. The log tells the reason.
    QCOMPARE(kvGetErrNum(), 0ul);
    QVERIFY(log().contains("connectCard SCARD_STATE_EMPTY"));
}

// pcsc-lite counts card events in the reader state: once a card has come and
// gone, an empty reader must still read as empty, not as a time-out.
void TestPcsc::emptyReaderAfterCardsCameAndWent()
{
    {
        VirtualCard card(kShortAtr);
        QVERIFY2(card.insert(), qPrintable(card.error()));
        QVERIFY2(card.remove(), qPrintable(card.error()));
    }
    std::string atrText = "stale";
    QVERIFY(!scInserted(reader0(), atrText));
    QCOMPARE(atrText, std::string());
    QCOMPARE(kvGetErrNum(), 0ul);
    QVERIFY(log().contains("connectCard SCARD_STATE_EMPTY"));
    // An error of the status call would be logged under this name, so its absence shows that the
    // reader was recognised as empty.
    QVERIFY(!log().contains("SCardGetStatusChange"));
}

// A card that is present but does not answer: unlike with an empty reader, the call fails at
// SCardConnect and leaves a PC/SC error number.
void TestPcsc::muteCard()
{
    VirtualCard card(kCnsAtr, 0, VirtualCard::Behaviour::Mute);
    QVERIFY2(card.insert(), qPrintable(card.error()));

    std::string atrText = "stale";
    QVERIFY(!scInserted(reader0(), atrText));
    QCOMPARE(atrText, std::string());
    const unsigned long code = kvGetErrNum();
    // The exact code is left open and any in this PC/SC range is accepted, but the log must then
    // show the very same code in lower-case hex.
    QVERIFY2(code >= 0x80100001ul && code <= 0x8010006Ful, qPrintable(QString::number(code, 16)));
    QVERIFY(log().contains(
        QString("connectCard SCardConnect, retcode:0x%1").arg(code, 0, 16).toUtf8()));
}

void TestPcsc::unknownReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown name") << "Lettore inesistente";
    // Longer than the 63 characters older callers reserved: handed to PC/SC
    // whole, never cut or written past a buffer.
    QTest::newRow("name of 200 characters") << QString(200, 'R');
}

void TestPcsc::unknownReader()
{
    QFETCH(QString, name);

    std::string atrText = "stale";
    QVERIFY(!scInserted(name.toStdString(), atrText));
    QCOMPARE(atrText, std::string());
    // The full 32-bit PC/SC code has to come back unchanged in an unsigned long; sign extension
    // would make it a different number on a 64-bit system.
    QCOMPARE(kvGetErrNum(), 0x80100009ul); // SCARD_E_UNKNOWN_READER
    QVERIFY(log().contains("connectCard SCardGetStatusChange, retcode:0x80100009"));
}

void TestPcsc::noContextNoHandle()
{
    // Outside any reader operation there is no PC/SC context to connect in.
    long card = 0;
    char name[] = "Virtual PCD 00 00";
    QCOMPARE(connectCard(&card, name), -1);
    // No PC/SC call took place that could supply a code, so the error number is all ones. The
    // handle stays 0.
    QCOMPARE(kvGetErrNum(), 0xFFFFFFFFul);
    QVERIFY(log().contains("connectCard !hContext"));
    QCOMPARE(card, 0L);

    // Taken after connectCard has written its message, so the comparison covers disconnectCard
    // alone.
    const QByteArray before = log();
    QCOMPARE(disconnectCard(&card), -1);
    QCOMPARE(log(), before); // no PC/SC call, nothing to log
}

void TestPcsc::moduleFromCard()
{
    VirtualCard card(kCnsAtr);
    QVERIFY2(card.insert(), qPrintable(card.error()));

    // The call takes no buffer size: callers must provide 64 bytes, that is 63 characters and the
    // NUL.
    char module[64] = {};
    char reader[] = "Virtual PCD 00 00";
    QByteArray table = VAKI_SOURCE_DIR "/data/atr.ini";
    QCOMPARE(kvGetPKCS11FromATRLite(reader, module, table.data()), 0);
    QCOMPARE(QByteArray(module), QByteArray("opensc-pkcs11.so"));
    // The flag follows from the ATR read off the card, through the same lookup that found the
    // module.
    QCOMPARE(kvIsCNSINCARD(), 1u);
    QCOMPARE(kvGetErrNum(), 0ul);

    std::string viaStrings;
    // The string form must agree with the buffer form for the same reader and table.
    QCOMPARE(kvGetPkcs11FromATR(reader0(), table.toStdString(), viaStrings), 0);
    QCOMPARE(viaStrings, std::string("opensc-pkcs11.so"));
}

// Tries both sides of the limit: 63 characters fit in 64 bytes with their NUL, 64 do not. The long
// path must be refused whole, not cut, since a cut path would name a different module.
void TestPcsc::moduleFromCardRefusesLongPath()
{
    VirtualCard card(kShortAtr);
    QVERIFY2(card.insert(), qPrintable(card.error()));

    const QString fits = "/" + QString(62, 'm');    // 63 characters: the most there is room for
    const QString tooLong = "/" + QString(63, 'm'); // 64 characters
    QByteArray table = writeTable("atr=3b8f8001\nlib=" + fits + "\n").toLocal8Bit();
    QByteArray longTable = writeTable("atr=3b8f8001\nlib=" + tooLong + "\n").toLocal8Bit();
    char reader[] = "Virtual PCD 00 00";

    // The 64-byte buffer sits between guard bytes that must stay untouched.
    char guarded[64 + 2 * 16];
    std::memset(guarded, 'g', sizeof guarded);
    char* module = guarded + 16;
    std::memset(module, 0, 64);

    QCOMPARE(kvGetPKCS11FromATRLite(reader, module, table.data()), 0);
    QCOMPARE(QString(module), fits);

    // Wipes the path of the successful call, so that the check for an empty string after the
    // refusal does not meet old text.
    std::memset(module, 0, 64);
    QCOMPARE(kvGetPKCS11FromATRLite(reader, module, longTable.data()), -1);
    QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_BUFFER_OVERFLOW));
    QCOMPARE(module[0], '\0');
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(guarded[i], 'g');
        QCOMPARE(guarded[16 + 64 + i], 'g');
    }
    QVERIFY(log().contains("kvGetPKCS11FromATRLite module path of 64 characters does not fit"));

    // The string variant has no such limit.
    std::string whole;
    QCOMPARE(kvGetPkcs11FromATR(reader0(), longTable.toStdString(), whole), 0);
    QCOMPARE(QString::fromStdString(whole), tooLong);
}

void TestPcsc::noCardKeepsCnsFlag()
{
    QByteArray table = VAKI_SOURCE_DIR "/data/atr.ini";
    char reader[] = "Virtual PCD 00 00";
    char module[64] = {};
    {
        VirtualCard card(kCnsAtr);
        QVERIFY2(card.insert(), qPrintable(card.error()));
        QCOMPARE(kvGetPKCS11FromATRLite(reader, module, table.data()), 0);
        QCOMPARE(kvIsCNSINCARD(), 1u);
    }

    std::memset(module, 0, sizeof module);
    QCOMPARE(kvGetPKCS11FromATRLite(reader, module, table.data()), -1);
    // The result is -1 as for an unknown card, but the error number 0 marks the case as "no card"
    // and not as a failed lookup.
    QCOMPARE(kvGetErrNum(), 0ul);
    QCOMPARE(kvIsCNSINCARD(), 1u); // no lookup in the file took place
    QCOMPARE(module[0], '\0');
    QVERIFY(log().contains("kvGetPkcs11FromATR Smart Card not inserted"));
    QVERIFY(log().contains("kvGetPKCS11FromATRLite errore kvGetPkcs11FromATR"));
}

void TestPcsc::unknownCardClearsCnsFlag()
{
    QByteArray table = VAKI_SOURCE_DIR "/data/atr.ini";
    char reader[] = "Virtual PCD 00 00";
    char module[64] = {};
    {
        VirtualCard card(kCnsAtr);
        QVERIFY2(card.insert(), qPrintable(card.error()));
        QCOMPARE(kvGetPKCS11FromATRLite(reader, module, table.data()), 0);
        QCOMPARE(kvIsCNSINCARD(), 1u);
    }

    VirtualCard unknown(kShortAtr);
    QVERIFY2(unknown.insert(), qPrintable(unknown.error()));
    std::memset(module, 0, sizeof module);
    QCOMPARE(kvGetPKCS11FromATRLite(reader, module, table.data()), -1);
    QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_ATR_NOT_FOUND));
    // Here the ATR was read and looked up in the table without a match, and that clears the flag;
    // in the test above no ATR reached the table and the flag stayed at 1.
    QCOMPARE(kvIsCNSINCARD(), 0u);
    QVERIFY(log().contains("kvGetPkcs11FromATR errore atr2lib, non trovata libreria corrispondente "
                           "all'ATR: 3b8f8001"));
}

QTEST_GUILESS_MAIN(TestPcsc)
#include "tst_pcsc.moc"
