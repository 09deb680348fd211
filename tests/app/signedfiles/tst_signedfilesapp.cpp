// The window as the program reaches it: `vakiutil FILE` after the usual
// start-up, a file dropped on the main window, the "Recenti" list in the
// user's settings, and the keyboard.
#include <csignal>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "app/duraruvo.h"
#include "windowbed.h"

namespace {

void storeReader(const WindowBed& bed)
{
    QSettings settings(bed.home.vakiFolder() + "/vaki.ini", QSettings::IniFormat);
    settings.setValue("Settings/reader", "Marvok");
}

QStringList recentOf(const WindowBed& bed)
{
    return QSettings(bed.home.vakiFolder() + "/vaki.ini", QSettings::IniFormat)
        .value("FirmaVerifica/recenti")
        .toStringList();
}

} // namespace

class SignedFilesAppTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLineOpensTheWindow();
    void dropOnTheMainWindowOpensTheWindow();
    void recentKeepsTheLastTen();
    void keyboardReachesTheDetails();
};

// The program itself, as "Apri con" starts it: the start-up runs as before
// (no question with a stored reader), then the window verifies the file and
// remembers it.
void SignedFilesAppTest::commandLineOpensTheWindow()
{
    WindowBed bed;
    storeReader(bed);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", bed.home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(VAKIUTIL_PROGRAM, {bed.fixture("attached.p7m"), bed.fixture("two.p7m")});
    QVERIFY(program.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(
        recentOf(bed), (QStringList{bed.fixture("two.p7m"), bed.fixture("attached.p7m")}), 60000);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
}

void SignedFilesAppTest::dropOnTheMainWindowOpensTheWindow()
{
    WindowBed bed;
    storeReader(bed);
    duraruvo main;
    main.show();
    QVERIFY(main.findChild<SignedFilesWindow*>() == nullptr);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(bed.fixture("two.p7m"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &drop);

    auto* window = main.findChild<SignedFilesWindow*>();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
    const QList<TreeRow> rows = bed.rows(*window);
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].columns[1].startsWith("2 firme valide su 2"));

    // A file dropped on the window itself once the first job is through.
    QMimeData second;
    second.setUrls({QUrl::fromLocalFile(bed.fixture("otherca.p7m"))});
    QDragEnterEvent enterWindow(QPoint(10, 10), Qt::CopyAction, &second, Qt::LeftButton,
                                Qt::NoModifier);
    QApplication::sendEvent(window, &enterWindow);
    QVERIFY(enterWindow.isAccepted());
    QDropEvent dropWindow(QPointF(10, 10), Qt::CopyAction, &second, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(window, &dropWindow);
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 30000);
    QCOMPARE(bed.rows(*window).size(), 5);
    QCOMPARE(bed.rows(*window).at(3).columns[0], QString("otherca.p7m"));

    // A plain drop of something that is not a file is not taken.
    QMimeData text;
    text.setText("testo");
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &other);
    QVERIFY(!other.isAccepted());

    // The menu item reaches the same window.
    main.findChild<QAction*>("firmaVerificaAct")->trigger();
    QCOMPARE(main.findChildren<SignedFilesWindow*>().size(), 1);
}

void SignedFilesAppTest::recentKeepsTheLastTen()
{
    WindowBed bed;
    QStringList files;
    for (int i = 0; i < 11; ++i) {
        files << bed.work(QString("copia%1.p7m").arg(i));
        QVERIFY(QFile::copy(bed.fixture("attached.p7m"), files.last()));
    }
    {
        SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
        QVERIFY(bed.openAndWait(window, files));
        // Opening one again moves it first.
        QVERIFY(bed.openAndWait(window, {files[3]}));
    }
    QStringList expected;
    expected << files[3];
    for (int i = 10; expected.size() < 10; --i)
        if (i != 3)
            expected << files[i];
    QCOMPARE(recentOf(bed), expected);

    // A new window offers them, and opens one when chosen.
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    auto* recent = window.findChild<QMenu*>("recentMenu");
    QCOMPARE(recent->actions().size(), 10);
    QCOMPARE(recent->actions().first()->text(), QString("copia3.p7m"));
    recent->actions().at(1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 30000);
    QCOMPARE(bed.rows(window).first().columns[0], QString("copia10.p7m"));
}

void SignedFilesAppTest::keyboardReachesTheDetails()
{
    WindowBed bed;
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(bed.openAndWait(window, {bed.fixture("tampered.p7m")}));
    auto* tree = window.findChild<QTreeWidget*>("signersTree");
    auto* reason = window.findChild<QLabel*>("reasonLabel");
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY2(reason->text().contains("modificato dopo la firma"), qPrintable(reason->text()));
    QVERIFY(window.findChild<QWidget*>("certificatePage") != nullptr);
    // The technical text, folded until asked for, by keyboard too.
    auto* toggle = window.findChild<QToolButton*>("technicalToggle");
    auto* technical = window.findChild<QWidget*>("technicalText");
    QVERIFY(!technical->isVisible());
    QTest::keyClick(tree, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), toggle);
    QTest::keyClick(toggle, Qt::Key_Space);
    QVERIFY(technical->isVisible());
}

int runSignedFilesAppTest(int argc, char** argv)
{
    SignedFilesAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signedfilesapp.moc"
