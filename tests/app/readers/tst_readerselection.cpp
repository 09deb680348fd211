// The reader choice of the main window against the machine's pcscd, which
// lists the two vpcd readers (with or without a card): the start-up check,
// the menu command and getReader.
#include <memory>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/duraruvo.h"
#include "cardlib/storedreader.h"
#include "tests/cardlib/pcsc/otherreaders.h"
#include "readerfixture.h"
#include "testbed/virtualcard.h"

namespace {

const QString kReader0 = "Virtual PCD 00 00";
const QString kReader1 = "Virtual PCD 00 01";
// The expected entries in their expected order: QCOMPARE on lists also compares positions, so the
// token has to come after the readers that PC/SC lists.
const QStringList kChoices = {kReader0, kReader1, "Marvok"};
const QString kTitle = "Lettore SmartCard";
const QString kFirstLabel = "\nSeleziona il lettore da usare:";
const QString kMissingLabel =
    "\nIl Lettore settato non è presente nel sistema!\n\nSeleziona il nuovo lettore da usare:";
// Differs from the first start's wording by its closing line feed alone, so a label comparison
// also tells which path asked the question.
const QString kMenuLabel = "\nSeleziona il lettore da usare:\n";

// A failing QCOMPARE returns from this helper and not from the test that called it, so the caller
// runs on; the test is still recorded as failed.
void verifyAboutBox(const RecordedBox& box)
{
    QCOMPARE(box.kind, QString("QMessageBox"));
    QCOMPARE(box.title, QString("* VaKi Util *"));
}

void verifyQuestion(const RecordedBox& box, const QString& label, const QString& preselected)
{
    QCOMPARE(box.kind, QString("QInputDialog"));
    QCOMPARE(box.title, kTitle);
    QCOMPARE(box.text, label);
    QCOMPARE(box.items, kChoices);
    QCOMPARE(box.selectedItem, preselected);
}

} // namespace

class TestReaderSelection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void firstStartAsks_data();
    void firstStartAsks();
    void firstStartCancelledAsksAgain();
    void storedReaderPresent_data();
    void storedReaderPresent();
    void storedReaderMissing_data();
    void storedReaderMissing();
    void menuPreselectsStoredReader_data();
    void menuPreselectsStoredReader();
    void getReaderOfFile_data();
    void getReaderOfFile();
};

void TestReaderSelection::initTestCase()
{
    // QSKIP in initTestCase skips the whole class, so machines without the virtual readers report
    // skipped tests and not failures.
    QString why;
    if (!VirtualCard::vpcdAvailable(&why))
        QSKIP(qPrintable(why));
    // The choices offered and the entry preselected depend on every listed
    // reader.
    if (const QString others = otherReaders(); !others.isEmpty())
        QSKIP(qPrintable(onlyVpcdExpected(others)));
}

void TestReaderSelection::firstStartAsks_data()
{
    QTest::addColumn<QString>("answer"); // empty: keep the preselection
    QTest::addColumn<QString>("stored");
    QTest::newRow("preselected first reader") << QString() << kReader0;
    QTest::newRow("second reader") << kReader1 << kReader1;
    QTest::newRow("the token") << "Marvok"
                               << "Marvok";
}

void TestReaderSelection::firstStartAsks()
{
    QFETCH(QString, answer);
    QFETCH(QString, stored);

    ReaderFixture fixture;
    // Answers are queued before the window starts, because the boxes open during the start-up and
    // take them in order.
    fixture.recorder.queueAccept();       // the About box
    fixture.recorder.queueAccept(answer); // the question
    fixture.startWindow();

    const auto& boxes = fixture.recorder.boxes();
    // The count comes first: QCOMPARE leaves the test on a mismatch, so the indexing below can't
    // run past the list.
    QCOMPARE(boxes.size(), 2);
    verifyAboutBox(boxes[0]);
    verifyQuestion(boxes[1], kFirstLabel, kReader0);
    QCOMPARE(fixture.storedReader(), stored);
}

void TestReaderSelection::firstStartCancelledAsksAgain()
{
    ReaderFixture fixture;
    fixture.recorder.queueAccept();
    fixture.recorder.queueReject();
    // The returned window is not kept, so it is destroyed at the end of this statement. What a
    // later start in this test knows, it knows from the stored settings.
    fixture.startWindow();
    QCOMPARE(fixture.recorder.boxes().size(), 2);
    QCOMPARE(fixture.storedReader(), QString());

    // The next start shows the About box and asks again.
    fixture.recorder.clear();
    fixture.recorder.queueAccept();
    fixture.recorder.queueAccept(kReader1);
    fixture.startWindow();
    const auto& boxes = fixture.recorder.boxes();
    QCOMPARE(boxes.size(), 2);
    verifyAboutBox(boxes[0]);
    verifyQuestion(boxes[1], kFirstLabel, kReader0);
    QCOMPARE(fixture.storedReader(), kReader1);
}

void TestReaderSelection::storedReaderPresent_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("attached reader") << kReader1;
    QTest::newRow("the token, always offered") << "Marvok";
}

void TestReaderSelection::storedReaderPresent()
{
    QFETCH(QString, stored);

    ReaderFixture fixture;
    fixture.storeReader(stored);
    fixture.startWindow();
    QCOMPARE(fixture.recorder.boxes().size(), 0);
    QCOMPARE(fixture.storedReader(), stored);
}

void TestReaderSelection::storedReaderMissing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("result");

    QTest::newRow("unplugged, new one chosen") << "Lettore scollegato" << true << kReader0;
    // Cancelling leaves the old name in place, though no such reader is attached.
    QTest::newRow("unplugged, cancelled") << "Lettore scollegato" << false << "Lettore scollegato";
    // The match is case-sensitive: this name differs from the first reader in letter case alone
    // and still counts as missing, so the question appears and accepting it writes the listed
    // spelling.
    QTest::newRow("name differs in case") << "virtual pcd 00 00" << true << kReader0;
}

void TestReaderSelection::storedReaderMissing()
{
    QFETCH(QString, stored);
    QFETCH(bool, confirm);
    QFETCH(QString, result);

    ReaderFixture fixture;
    fixture.storeReader(stored);
    // Accepting without an argument takes the preselected entry, which is why confirmed rows end
    // with the first reader.
    if (confirm)
        fixture.recorder.queueAccept();
    else
        fixture.recorder.queueReject();
    fixture.startWindow();

    const auto& boxes = fixture.recorder.boxes();
    QCOMPARE(boxes.size(), 1); // no About box: a reader is stored
    verifyQuestion(boxes[0], kMissingLabel, kReader0);
    QCOMPARE(fixture.storedReader(), result);
}

void TestReaderSelection::menuPreselectsStoredReader_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QString>("answer"); // null: cancel
    QTest::addColumn<QString>("result");

    // The empty but not null answer matters: the test cancels on isNull(), so QString("") accepts
    // the preselection and QString() cancels.
    QTest::newRow("stored reader preselected, kept")
        << kReader1 << kReader1 << QString("") << kReader1;
    QTest::newRow("token preselected, reader chosen") << "Marvok"
                                                      << "Marvok" << kReader0 << kReader0;
    QTest::newRow("cancelled") << kReader1 << kReader1 << QString() << kReader1;
    // The preselection falls back to the first entry, and the answer then picks the second, so the
    // result can't come from the fallback.
    QTest::newRow("stored reader missing: first entry")
        << "Lettore scollegato" << kReader0 << kReader1 << kReader1;
    // Reader names are compared as PC/SC writes them.
    QTest::newRow("stored name differs in case: first entry")
        << "virtual pcd 00 01" << kReader0 << QString() << "virtual pcd 00 01";
}

void TestReaderSelection::menuPreselectsStoredReader()
{
    QFETCH(QString, stored);
    QFETCH(QString, preselected);
    QFETCH(QString, answer);
    QFETCH(QString, result);

    ReaderFixture fixture;
    // The window starts with an attached reader so that start-up stays silent, and the row's name
    // is stored afterwards. The menu command therefore has to read the setting when it runs; a
    // name kept from the start would preselect the first reader.
    fixture.storeReader(kReader0);
    std::unique_ptr<duraruvo> window = fixture.startWindow();
    QVERIFY2(window, "the main window did not start");
    QCOMPARE(fixture.recorder.boxes().size(), 0); // a reader is stored and attached

    fixture.storeReader(stored);
    if (answer.isNull())
        fixture.recorder.queueReject();
    else
        fixture.recorder.queueAccept(answer);
    ReaderFixture::chooseReaderFromMenu(*window);

    const auto& boxes = fixture.recorder.boxes();
    QCOMPARE(boxes.size(), 1);
    verifyQuestion(boxes[0], kMenuLabel, preselected);
    QCOMPARE(fixture.storedReader(), result);
}

void TestReaderSelection::getReaderOfFile_data()
{
    QTest::addColumn<QString>("content"); // null: no file
    QTest::addColumn<QString>("reader");

    // Null and empty contents are separate cases: null skips the write and leaves no file, the
    // empty string makes a file of zero length.
    QTest::newRow("missing file") << QString() << QString();
    QTest::newRow("stored reader") << "[Settings]\nreader=Virtual PCD 00 01\n" << kReader1;
    QTest::newRow("no reader key") << "[Settings]\nuserProxy=\n" << QString();
    QTest::newRow("empty file") << "" << QString();
}

void TestReaderSelection::getReaderOfFile()
{
    QFETCH(QString, content);
    QFETCH(QString, reader);

    QTemporaryDir dir;
    const QString path = dir.filePath("vaki.ini");
    if (!content.isNull()) {
        // The inner block ends the file object's life before getReader opens the path, which
        // flushes and closes what was written.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write(content.toUtf8());
    }
    QCOMPARE(getReader(path), reader);
    // An empty path is accepted too and yields an empty name.
    QCOMPARE(getReader(QString()), QString());
}

QTEST_MAIN(TestReaderSelection)
#include "tst_readerselection.moc"
