// The help commands: About box, user guide through xdg-open, release notes.
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/duraruvo.h"
#include "shellfixture.h"

namespace {

// Puts a recording "xdg-open" first in PATH: each run appends its argument
// count and then each argument on its own line.
class FakeOpener
{
public:
    FakeOpener() : savedPath(qgetenv("PATH"))
    {
        const QString script = bin.path() + "/xdg-open";
        // A path with a blank, passed whole, records 1 and one line; split at the blank it would
        // record 2 and two lines.
        writeFile(script,
                  "#!/bin/sh\n"
                  "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"" +
                      QFile::encodeName(record()) + "\"\n");
        // Without the execute bit the PATH search would pass over the script.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + savedPath);
    }
    ~FakeOpener() { qputenv("PATH", savedPath); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    QString record() const { return bin.path() + "/calls"; }
    // The closing line feed yields a last empty entry; with no run recorded the list holds a
    // single empty string.
    QStringList calls() const { return QString::fromUtf8(readFile(record())).split('\n'); }

private:
    QTemporaryDir bin;
    QByteArray savedPath;
};

} // namespace

// Stands in for the desktop's web browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Must be a slot taking a QUrl, because QDesktopServices calls it by name.
    void open(QUrl const& url) { opened << url; }
};

class HelpTest : public QObject
{
    Q_OBJECT

private slots:
    void aboutBox();
    void guideOpensInstalledCopy_data();
    void guideOpensInstalledCopy();
    void releaseNotesOpenMakersPage();
};

// The whole body at once: every element, in its order, with its look.
void HelpTest::aboutBox()
{
    ShellFixture fixture;
    duraruvo window;
    // Forgets boxes shown while the window was starting, so the count below covers the command
    // alone.
    fixture.boxes.clear();

    window.findChild<QAction*>("aboutAct")->trigger();

    QCOMPARE(fixture.boxes.boxes().size(), 1);
    const RecordedBox box = fixture.boxes.boxes().first();
    QCOMPARE(box.title, QString("* VaKi Util *"));
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(box.text,
             QString("<br><b><font color=\"grey\" size=\"5\">Korvane</font></b>"
                     "<br><br><b><i><font color=\"darkblue\" face=\"Courier\" size=\"5\">"
                     "VaKi Util</font></i></b>"
                     "<br><br>Software per la gestione delle SmartCard<br>di Firma Digitale"
                     "<br><br>VERSIONE 4.2.8"
                     "<br><br><b>Sito Internet:</b><br>"
                     "<a href=\"http://www.korvane.it\"><font color=\"black\">"
                     "http://www.korvane.it</font></a>"
                     "<br><br><br>"));
}

void HelpTest::guideOpensInstalledCopy_data()
{
    QTest::addColumn<bool>("removeUserCopy");

    QTest::newRow("user copy present and newer") << false;
    QTest::newRow("user copy removed") << true;
}

// The guide is the installation's, handed to the viewer as one argument even
// though its folder's name has a blank.
void HelpTest::guideOpensInstalledCopy()
{
    QFETCH(bool, removeUserCopy);

    ShellFixture fixture;
    // Placed before the trigger, since the opener is looked up in the PATH of that moment; its
    // destructor restores the old PATH.
    FakeOpener opener;
    duraruvo window;
    // The user's folder holds a guide of its own by now. It is either removed or shown to be newer
    // than the installed file, so neither its absence nor its date may change which guide opens.
    if (removeUserCopy)
        QVERIFY(QFile::remove(fixture.userFile("guida.pdf")));
    else
        QVERIFY(QFileInfo(fixture.userFile("guida.pdf")).lastModified() >
                QFileInfo(fixture.systemFile("guida.pdf")).lastModified());

    auto* guida = window.findChild<QAction*>("guidaAct");
    QCOMPARE(guida->shortcut(), QKeySequence(Qt::Key_F1));
    guida->trigger();

    // One argument, the path, and the empty rest after the last line feed. The record is read
    // right after trigger() returns, so the command has to wait for the opener to end.
    QCOMPARE(opener.calls(), QStringList({"1", fixture.dataDir() + "/guida.pdf", ""}));
    // Guards the point of the test: without a blank in the folder name the argument count would
    // prove little.
    QVERIFY(fixture.dataDir().contains(' '));
}

void HelpTest::releaseNotesOpenMakersPage()
{
    ShellFixture fixture;
    duraruvo window;
    UrlRecorder browser;
    // Handlers are registered for the whole process, so this one is removed again before the
    // recorder goes out of scope.
    QDesktopServices::setUrlHandler("http", &browser, "open");

    auto* note = window.findChild<QAction*>("noteAct");
    QVERIFY(note->shortcut().isEmpty());
    note->trigger();
    QDesktopServices::unsetUrlHandler("http");

    QCOMPARE(browser.opened, QList<QUrl>({QUrl("http://www.korvane.it/utilita/novita.php")}));
}

int runHelpTest(int argc, char** argv)
{
    HelpTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_help.moc"
