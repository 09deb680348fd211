// Reader list and reader choice with other PC/SC set-ups than the machine's:
// no PC/SC service, a pcscd without readers, with one reader, and with
// readers whose names are long. This process talks only to its private pcscd
// (PrivatePcscd); when none runs, PC/SC is not reachable.
#include <memory>
#include <vector>

#include <QApplication>
#include <QTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "privatepcscd.h"
#include "readerfixture.h"

namespace {

constexpr unsigned long kNoService = 0x8010001D;          // SCARD_E_NO_SERVICE
constexpr unsigned long kNoReadersAvailable = 0x8010002E; // SCARD_E_NO_READERS_AVAILABLE

// Reader names of 100 characters, as pcscd shows them (" 00 00" added).
QStringList longNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString("Lettore di prova %1 ").arg(i).leftJustified(100, 'x');
    return names;
}

QStringList asListed(const QStringList& friendlyNames)
{
    QStringList listed;
    for (const QString& name : friendlyNames)
        listed << name + " 00 00";
    return listed;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestPcscDaemon : public QObject
{
    Q_OBJECT

public:
    explicit TestPcscDaemon(PrivatePcscd& pcscd) : pcscd(pcscd) {}

private:
    // First start of the main window: the boxes it shows, the reader stored.
    void verifyFirstStartStoresTokenSilently();

    PrivatePcscd& pcscd;

private slots:
    void cleanup() { pcscd.stop(); }

    void serviceDown();
    void serviceDownFirstStart();
    void serviceDownStoredReader_data();
    void serviceDownStoredReader();
    void noReader();
    void oneReader();
    void longReaderNames();
    void fullestReaderList();
};

void TestPcscDaemon::verifyFirstStartStoresTokenSilently()
{
    ReaderFixture fixture;
    fixture.recorder.queueAccept();
    fixture.startWindow();
    const auto& boxes = fixture.recorder.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QString("* VaKi Util *")); // the About box, no question
    QCOMPARE(fixture.storedReader(), QString("Marvok"));
}

void TestPcscDaemon::serviceDown()
{
    TempHome home;
    char buffer[255] = {};
    long length = 255;
    QCOMPARE(kvGetReaderName(buffer, &length), 1);
    QCOMPARE(kvGetErrNum(), kNoService);
    QCOMPARE(buffer[0], '\0');
    QVERIFY(home.log().contains("kvGetReaderName SCardEstablishContext, retcode:0x8010001d"));

    std::vector<std::string> readers;
    QCOMPARE(kvGetReaders(readers, false), 1);
    QCOMPARE(kvGetErrNum(), kNoService);
    QVERIFY(readers.empty());

    // The ATR text is left as it was when no context could be established.
    std::string atrText = "previous";
    QVERIFY(!scInserted("Virtual PCD 00 00", atrText));
    QCOMPARE(atrText, std::string("previous"));
    QCOMPARE(kvGetErrNum(), kNoService);
    QVERIFY(home.log().contains("scInserted SCardEstablishContext, retcode:0x8010001d"));
}

void TestPcscDaemon::serviceDownFirstStart()
{
    verifyFirstStartStoresTokenSilently();

    // The menu then offers the token alone.
    ReaderFixture fixture;
    fixture.storeReader("Marvok");
    auto window = fixture.startWindow();
    QVERIFY2(window, "the main window did not start");
    fixture.recorder.queueAccept();
    ReaderFixture::chooseReaderFromMenu(*window);
    QCOMPARE(fixture.recorder.boxes().size(), 1);
    QCOMPARE(fixture.recorder.boxes()[0].items, QStringList{"Marvok"});
}

void TestPcscDaemon::serviceDownStoredReader_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("result");
    QTest::newRow("token chosen") << true << "Marvok";
    QTest::newRow("cancelled: the old reader stays") << false << "Virtual PCD 00 00";
}

// A reader stored while PC/SC ran is missing when it does not: the start-up
// asks again, offering the token alone.
void TestPcscDaemon::serviceDownStoredReader()
{
    QFETCH(bool, confirm);
    QFETCH(QString, result);

    ReaderFixture fixture;
    fixture.storeReader("Virtual PCD 00 00");
    if (confirm)
        fixture.recorder.queueAccept();
    else
        fixture.recorder.queueReject();
    fixture.startWindow();

    const auto& boxes = fixture.recorder.boxes();
    QCOMPARE(boxes.size(), 1); // no About box: a reader is stored
    QCOMPARE(boxes[0].kind, QString("QInputDialog"));
    QCOMPARE(boxes[0].title, QString("Lettore SmartCard"));
    QCOMPARE(boxes[0].text, QString("\nIl Lettore settato non è presente nel sistema!\n\n"
                                    "Seleziona il nuovo lettore da usare:"));
    QCOMPARE(boxes[0].items, QStringList{"Marvok"});
    QCOMPARE(boxes[0].selectedItem, QString("Marvok"));
    QCOMPARE(fixture.storedReader(), result);
}

void TestPcscDaemon::noReader()
{
    if (!pcscd.start({}))
        QSKIP(qPrintable(pcscd.why()));
    {
        TempHome home;
        char buffer[255] = {};
        long length = 255;
        QCOMPARE(kvGetReaderName(buffer, &length), 1);
        QCOMPARE(kvGetErrNum(), kNoReadersAvailable);
        QVERIFY(home.log().contains("kvGetReaderName SCardListReaders, retcode:0x8010002e"));
    }
    verifyFirstStartStoresTokenSilently();
}

void TestPcscDaemon::oneReader()
{
    if (!pcscd.start({"Lettore Prova"}))
        QSKIP(qPrintable(pcscd.why()));
    char buffer[255] = {};
    long length = 255;
    QCOMPARE(kvGetReaderName(buffer, &length), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("Lettore Prova 00 00")); // no bar
    QCOMPARE(length, 19L);

    ReaderFixture fixture;
    fixture.recorder.queueAccept();
    fixture.recorder.queueAccept();
    fixture.startWindow();
    const auto& boxes = fixture.recorder.boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].items, (QStringList{"Lettore Prova 00 00", "Marvok"}));
    QCOMPARE(boxes[1].selectedItem, QString("Lettore Prova 00 00"));
    QCOMPARE(fixture.storedReader(), QString("Lettore Prova 00 00"));
}

void TestPcscDaemon::longReaderNames()
{
    const QStringList friendly = longNames(4);
    if (!pcscd.start(friendly))
        QSKIP(qPrintable(pcscd.why()));
    const QStringList listed = asListed(friendly);
    const int joinedLength = 4 * 106 + 3; // names and bars

    // The callers' 255 bytes are too few: refused whole, with the size needed.
    TempHome home;
    std::vector<char> buffer(255, '\0');
    long length = 255;
    QCOMPARE(kvGetReaderName(buffer.data(), &length), 1);
    QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_BUFFER_OVERFLOW));
    QCOMPARE(length, long(joinedLength + 1));
    QCOMPARE(buffer[0], '\0');

    // pcscd reads its reader.conf.d in directory order: compare as sets.
    buffer.assign(428, '\0');
    QCOMPARE(kvGetReaderName(buffer.data(), &length), 0);
    QCOMPARE(length, long(joinedLength));
    QCOMPARE(sorted(QString::fromLatin1(buffer.data()).split('|')), sorted(listed));

    // A 106-character name reaches PC/SC whole: the reader reads as empty.
    std::string atrText = "stale";
    QVERIFY(!scInserted(listed[3].toStdString(), atrText));
    QCOMPARE(kvGetErrNum(), 0ul);
    QCOMPARE(atrText, std::string());

    // The window offers every reader, whatever the length of the list.
    ReaderFixture fixture;
    fixture.storeReader(listed[2]);
    auto window = fixture.startWindow();
    QVERIFY2(window, "the main window did not start");
    QCOMPARE(fixture.recorder.boxes().size(), 0); // the stored reader is attached
    fixture.recorder.queueAccept();
    ReaderFixture::chooseReaderFromMenu(*window);
    QCOMPARE(fixture.recorder.boxes().size(), 1);
    QStringList items = fixture.recorder.boxes()[0].items;
    QCOMPARE(items.size(), 5);
    QCOMPARE(items.takeLast(), QString("Marvok"));
    QCOMPARE(sorted(items), sorted(listed));
    QCOMPARE(fixture.recorder.boxes()[0].selectedItem, listed[2]);
    // The window's buffer holds any list pcsc-lite reports, at the first try.
    QVERIFY2(!fixture.home().log().contains("does not fit"), fixture.home().log().constData());
}

void TestPcscDaemon::fullestReaderList()
{
    // As many readers as pcsc-lite serves (16), each with the longest name it
    // makes (127 characters): one byte more than the library's first request
    // reads, so the list is read a second time at the size PC/SC asks for.
    QStringList friendly;
    for (int i = 0; i < 16; ++i)
        friendly << QString("Lettore %1 ").arg(i, 2, 10, QChar('0')).leftJustified(121, 'x');
    if (!pcscd.start(friendly))
        QSKIP(qPrintable(pcscd.why()));
    const QStringList listed = asListed(friendly);
    QCOMPARE(listed[0].size(), 127);

    TempHome home;
    std::vector<char> buffer(16 * 128, '\0');
    long length = static_cast<long>(buffer.size());
    QCOMPARE(kvGetReaderName(buffer.data(), &length), 0);
    QCOMPARE(length, long(16 * 127 + 15));
    QCOMPARE(sorted(QString::fromLatin1(buffer.data()).split('|')), sorted(listed));

    std::vector<std::string> names;
    QCOMPARE(kvGetReaders(names, false), 0);
    QCOMPARE(static_cast<int>(names.size()), 16);
    QCOMPARE(names.front().size(), std::size_t(127));

    // The short first request is no failure: nothing is logged.
    QCOMPARE(home.log(), QByteArray());
}

int main(int argc, char** argv)
{
    // Before the first PC/SC call: pcsc-lite reads the socket name once.
    PrivatePcscd pcscd;
    qputenv("PCSCLITE_CSOCK_NAME", pcscd.socketPath().toLocal8Bit());
    QApplication app(argc, argv);
    TestPcscDaemon test(pcscd);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pcscdaemon.moc"
