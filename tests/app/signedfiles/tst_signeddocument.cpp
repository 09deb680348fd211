// The document inside a signed file: "Apri documento" through a private
// folder that goes with the window (also on SIGTERM), refusing documents
// that would run code; "Salva documento..." byte for byte, never over a file
// without asking; the PDF report's text; a long verification cancelled.
#include <csignal>
#include <functional>

#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "windowbed.h"

namespace {

// The mask drops the file type and keeps the permission bits: a regular file's 0100600 gives 0600.
// A path that cannot be read gives -1, which equals no mode, so a comparison fails.
int modeOf(const QString& path)
{
    // The word "struct" is needed here because stat is also the name of a function; the empty
    // braces set the fields to zero.
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Finds an action by its object name. The callers use the result at once, so a name changed in the
// window has to be changed here too.
QAction* action(SignedFilesWindow& window, const char* name)
{
    return window.findChild<QAction*>(name);
}

// A signed file of `content` named `name`, signed by mario with openssl.
QString signedCopy(WindowBed& bed, const QString& name, const QByteArray& content)
{
    // The plain text goes under a neutral name made from a hash: the names under test may end in a
    // blank or a dot, and two signed copies in one bed need inputs of their own.
    const QString plain = bed.work("plain-" + QString::number(qHash(name)));
    QFile out(plain);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(content);
    out.close();
    const QString file = bed.work(name);
    QProcess openssl;
    // "-nodetach" puts the content inside the envelope and "-binary" keeps openssl from
    // translating line ends, so the document can later be compared byte for byte.
    openssl.start("openssl", {"cms", "-sign", "-binary", "-cades", "-nodetach", "-in", plain,
                              "-signer", bed.fixture("mario.pem"), "-inkey",
                              bed.fixture("mario.key"), "-outform", "DER", "-out", file});
    // An empty path tells the caller that openssl failed or did not end within a minute.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0 ? file : QString();
}

// Runs `act` once, just before the first queued call reaches the watched
// object: for the window, that is a job's finish.
class BeforeFirstQueuedCall : public QObject
{
public:
    explicit BeforeFirstQueuedCall(std::function<void()> act) : act(std::move(act)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt delivers queued signals and calls as MetaCall events, so this is the moment before
        // the window learns of the worker's result.
        if (event->type() == QEvent::MetaCall && act) {
            // The action is taken out of the member before it runs: it may itself cause further
            // queued calls to the window, and these must not start it again. A moved-from function
            // has no specified state, hence the explicit null.
            const std::function<void()> now = std::move(act);
            act = nullptr;
            now();
        }
        // The base class does not swallow the event, so the delayed call still reaches the window
        // after the action ran.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> act;
};

// "-" sends the text to standard output, and "-layout" keeps the columns side by side as on the
// page. If the tool fails the text is empty, and the callers' contains() checks fail.
QString pdfText(const QString& pdf)
{
    QProcess tool;
    tool.start("pdftotext", {"-layout", pdf, "-"});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The child of the SIGTERM test: opens the document of the file as many
// times as VAKI_WINDOW_CHILD_OPENINGS says (once by default), says where the
// last lies, and waits to be ended.
int runChild(const QString& file)
{
    // An unset variable reads as 0, which qMax raises to one opening.
    const int openings = qMax(1, qEnvironmentVariableIntValue("VAKI_WINDOW_CHILD_OPENINGS"));
    WindowBed bed;
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString opened;
    // Replaces the desktop's viewer: the path is noted and the opening reported as done.
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    // Codes 3 and 4 tell a file that did not open from a document that was not handed over. In
    // both cases no path is printed, and the parent's check fails.
    if (!bed.openAndWait(window, {file}))
        return 3;
    for (int i = 0; i < openings; ++i) {
        // Cleared before each round, so that a path left by the previous one cannot hide an
        // opening that failed.
        opened.clear();
        action(window, "openDocumentAct")->trigger();
        if (opened.isEmpty())
            return 4;
    }
    std::printf("%s\n", QFile::encodeName(opened).constData());
    // Output to a pipe is held in a buffer; without the flush the parent would wait for a line
    // that stays in the child, which does not exit by itself.
    std::fflush(stdout);
    // Keeps the window and its private folder alive until the parent's signal.
    return QApplication::exec();
}

} // namespace

// Each test builds a WindowBed and a window on its user folder, and puts lambdas in place of the
// file dialogs and the desktop's viewer. The window's actions are then triggered by object name,
// the bed's recorder answers the message boxes, and the checks read the tree, the disk or the
// PDF's text.
class SignedDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void openDocumentGoesWithTheWindow();
    void documentsThatRunCodeAreNotOpened_data();
    void documentsThatRunCodeAreNotOpened();
    void harmlessDocumentsAreOpened_data();
    void harmlessDocumentsAreOpened();
    void detachedDocumentCheckedAsOpened_data();
    void detachedDocumentCheckedAsOpened();
    void innerEnvelopesDoNotPileUp();
    void privateFolderGoesOnSigterm_data();
    void privateFolderGoesOnSigterm();
    void saveDocumentByteForByte();
    void pdfReportHoldsEverySigner();
    void reportNamesTheListAndTimeOfTheVerification();
    void reportSurvivesClosingWhileHashing();
    void lateFinishAfterCloseIsIgnored();
    void cancelLeavesNothing();
    void bigDocumentWrittenOffTheWindowThread_data();
    void bigDocumentWrittenOffTheWindowThread();
};

void SignedDocumentTest::openDocumentGoesWithTheWindow()
{
    WindowBed bed;
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QStringList opened;
    window.setDocumentOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    window.show();
    // Nested: the document is the innermost envelope's.
    QVERIFY(QFile::copy(bed.fixture("attached.p7m"), bed.work("lettera.txt.p7m")));
    // Two envelopes around the text: the fixture, then a second signature over the whole fixture.
    const QString outer =
        signedCopy(bed, "lettera.txt.p7m.p7m", readAll(bed.work("lettera.txt.p7m")));
    QVERIFY(bed.openAndWait(window, {outer}));
    action(window, "openDocumentAct")->trigger();
    QCOMPARE(opened.size(), 1);
    // Both ".p7m" endings are gone from "lettera.txt.p7m.p7m".
    QCOMPARE(QFileInfo(opened[0]).fileName(), QString("lettera.txt"));
    QCOMPARE(readAll(opened[0]), readAll(bed.fixture("content.txt")));
    // The document is readable by its owner alone, and so are the private folder and the subfolder
    // the document lies in, checked below.
    QCOMPARE(modeOf(opened[0]), 0600);
    const QString folder = window.privateFolderPath();
    QVERIFY(opened[0].startsWith(folder + "/"));
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(QFileInfo(opened[0]).absolutePath()), 0700);

    // The paths were noted before, since closing is what removes them.
    window.close();
    QVERIFY(!QFileInfo::exists(opened[0]));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(bed.boxes.boxes().isEmpty());
}

void SignedDocumentTest::documentsThatRunCodeAreNotOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // The content is plain text in this group and the next, so the refusal has to come from the
    // name. Upper case is there to show that the comparison ignores it.
    for (const char* name :
         {"avvio.desktop", "installa.sh", "setup.exe", "programma.jar", "script.py", "avvio.bat",
          "pagina.js", "Programma.AppImage", "AVVIO.SH"})
        QTest::newRow(name) << QString(name) << QByteArray("contenuto\n");
    // What a desktop drops from the end of a name, and types it runs that
    // are not the common ones.
    for (const char* name : {"avvio.sh ", "avvio.desktop ", "avvio.desktop.", "Avvio.Desktop. .",
                             "avvio.jnlp", "Classe.class", "archivio.pyz", "modulo.cjs",
                             "script.lua", "collegamento.url", "demone.service", "avvio.sh.txt"})
        QTest::newRow(name) << QString(name) << QByteArray("contenuto\n");
    // From here on the names are harmless and the first bytes give the content away: "#!", the ELF
    // mark, a desktop entry's heading, "MZ".
    QTest::newRow("script named as text") << "nota.txt" << QByteArray("#!/bin/sh\nrm -rf ~\n");
    // The literal is split after \x7f because a hex escape takes in as many hex digits as follow,
    // and the E of "ELF" is one.
    QTest::newRow("program named as text") << "nota.txt"
                                           << QByteArray("\x7f"
                                                         "ELF\x02\x01\x01");
    QTest::newRow("desktop entry named as text")
        << "nota.txt" << QByteArray("[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n");
    QTest::newRow("program named as pdf")
        << "fattura.pdf" << QByteArray("MZ\x90\x00\x03\x00\x00\x00");
}

void SignedDocumentTest::documentsThatRunCodeAreNotOpened()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    WindowBed bed;
    const QString file = signedCopy(bed, name + ".p7m", content);
    QVERIFY(!file.isEmpty());
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    bool opened = false;
    // The assignment is also the returned value, so the opener notes the call and reports success.
    window.setDocumentOpener([&](const QString&) { return opened = true; });
    window.show();
    QVERIFY(bed.openAndWait(window, {file}));
    // Queued before the trigger, because the warning is shown and answered while trigger() runs.
    bed.boxes.queueAccept();
    action(window, "openDocumentAct")->trigger();
    QVERIFY(!opened);
    QCOMPARE(bed.boxes.boxes().size(), 1);
    QCOMPARE(bed.boxes.boxes()[0].icon, QMessageBox::Warning);
    // The warning must name the document, without ".p7m", and point to saving as the way to get at
    // it.
    QVERIFY(bed.boxes.boxes()[0].text.contains(name));
    QVERIFY(bed.boxes.boxes()[0].text.contains("Salva documento..."));
    // Nothing of it is left in the private folder.
    QDirIterator files(window.privateFolderPath(), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!files.hasNext());
}

// The other side of the refusals: ordinary documents, JSON among them (a
// JavaScript subtype to the MIME database), still open.
void SignedDocumentTest::harmlessDocumentsAreOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("xml") << "fattura.xml" << QByteArray("<?xml version=\"1.0\"?><fattura/>\n");
    QTest::newRow("json") << "dati.json" << QByteArray("{\"importo\": 12}\n");
    // The counterpart of "avvio.sh.txt" above: inner parts of a name that are no program type do
    // not cause a refusal.
    QTest::newRow("dotted name") << "verbale.2024.01.txt" << QByteArray("contenuto\n");
}

void SignedDocumentTest::harmlessDocumentsAreOpened()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    WindowBed bed;
    const QString file = signedCopy(bed, name + ".p7m", content);
    QVERIFY(!file.isEmpty());
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString opened;
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    QVERIFY(bed.openAndWait(window, {file}));
    action(window, "openDocumentAct")->trigger();
    // The name is the signed file's without ".p7m", since signedCopy was asked for name + ".p7m".
    QCOMPARE(QFileInfo(opened).fileName(), name);
    QCOMPARE(readAll(opened), content);
    QVERIFY(bed.boxes.boxes().isEmpty());
}

// A detached signature answered with a document of another name: the file
// opened is the one checked, and the summary names it.
void SignedDocumentTest::detachedDocumentCheckedAsOpened_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QByteArray>("content"); // empty: the document the signature covers
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("refused");
    const QByteArray signedText;
    QTest::newRow("desktop entry by name") << "evil.desktop" << signedText << 0600 << true;
    QTest::newRow("script by name, trailing blank") << "evil.sh " << signedText << 0600 << true;
    // Neither name nor content gives a reason here; mode 0700 is the single difference from a
    // harmless file.
    QTest::newRow("executable bit") << "evil" << signedText << 0700 << true;
    // This content is not what the signature covers, and the refusal is expected all the same.
    QTest::newRow("desktop entry by content")
        << "evil" << QByteArray("[Desktop Entry]\nType=Application\nExec=xterm\n") << 0600 << true;
    QTest::newRow("plain document") << "lettera.txt" << signedText << 0600 << false;
}

void SignedDocumentTest::detachedDocumentCheckedAsOpened()
{
    QFETCH(QString, document);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, refused);
    WindowBed bed;
    // The name suggests "doc.pdf", which is not in the folder, so the window has to ask for the
    // document.
    const QString file = bed.work("doc.pdf.p7s");
    QVERIFY(QFile::copy(bed.fixture("detached.p7s"), file));
    const QString given = bed.work(document);
    {
        // The inner block closes the file, so its bytes are on disk before the mode is set and the
        // window reads it.
        QFile out(given);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content.isEmpty() ? readAll(bed.fixture("content.txt")) : content);
    }
    // Set explicitly, since the mode of a newly created file depends on the process's umask.
    QVERIFY(::chmod(QFile::encodeName(given).constData(), mode_t(mode)) == 0);
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    // Answers the question for the signed content; another kind of choice gets an empty path, as
    // if cancelled.
    window.setPathChooser([&](SignedFilesWindow::Choice choice, const QString&) {
        return choice == SignedFilesWindow::Choice::Content ? given : QString();
    });
    QString opened;
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    // Set up before the file is opened, so that the first of the two results is counted too.
    QSignalSpy done(&window, &SignedFilesWindow::fileDone);
    window.openFiles({file});
    // Once without the document, once with the one given.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
    // The second result may arrive while the job is still winding up, and the action is triggered
    // only once the window is idle.
    QTRY_VERIFY(!window.busy());
    // Serves the refused rows; for the plain document no box appears and the answer stays unused.
    bed.boxes.queueAccept();
    action(window, "openDocumentAct")->trigger();
    if (refused) {
        QVERIFY(opened.isEmpty());
        QCOMPARE(bed.boxes.boxes().size(), 1);
        QCOMPARE(bed.boxes.boxes()[0].icon, QMessageBox::Warning);
        QVERIFY(bed.boxes.boxes()[0].text.contains(document));
    } else {
        // The very path the user gave, not a copy in the private folder.
        QCOMPARE(opened, given);
        QVERIFY(bed.boxes.boxes().isEmpty());
    }
    // The summary names the document checked.
    const QList<TreeRow> rows = bed.rows(window);
    QVERIFY(!rows.isEmpty());
    // The opening bracket after the name makes sure that the whole name is shown, up to its end.
    QVERIFY2(rows[0].columns[1].contains("documento: " + document + " ("),
             qPrintable(rows[0].columns[1]));
}

// Opening the same nested file again, and opening documents, leaves one
// inner envelope at most in the private folder; closing leaves none.
void SignedDocumentTest::innerEnvelopesDoNotPileUp()
{
    WindowBed bed;
    QVERIFY(QFile::copy(bed.fixture("attached.p7m"), bed.work("lettera.txt.p7m")));
    const QString twice =
        signedCopy(bed, "lettera.txt.p7m.p7m", readAll(bed.work("lettera.txt.p7m")));
    // Three envelopes in all, so that there are inner ones for the window to write to its folder.
    const QString thrice = signedCopy(bed, "lettera.txt.p7m.p7m.p7m", readAll(twice));
    QVERIFY(!thrice.isEmpty());
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString opened;
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    QString folder;
    // The folder noted in the first round must serve the later ones too. After each opening of the
    // same file exactly one "busta-*" file may be there: the envelope of the round before has to
    // go when the new one is written.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(bed.openAndWait(window, {thrice}));
        QVERIFY(!bed.rows(window).isEmpty());
        if (round == 0)
            folder = window.privateFolderPath();
        QCOMPARE(window.privateFolderPath(), folder);
        QVERIFY(!folder.isEmpty());
        QCOMPARE(QDir(folder).entryList({"busta-*"}, QDir::Files).size(), 1);
        action(window, "openDocumentAct")->trigger();
        // Compared while the window is open, as closing removes the document.
        QCOMPARE(readAll(opened), readAll(bed.fixture("content.txt")));
    }
    window.close();
    QVERIFY(!QFileInfo::exists(folder));
}

void SignedDocumentTest::privateFolderGoesOnSigterm_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("openings");
    // The numbers in a row are how many times the child opens the document before it reports the
    // last path.
    QTest::newRow("one document") << "attached.p7m" << 1;
    // More documents than the process has names to arm, and an inner
    // envelope beside them.
    QTest::newRow("forty documents, nested") << "lettera.txt.p7m.p7m" << 40;
}

void SignedDocumentTest::privateFolderGoesOnSigterm()
{
    QFETCH(QString, file);
    QFETCH(int, openings);
    WindowBed bed;
    QString signedFile = bed.fixture(file);
    // "attached.p7m" is a ready fixture; the nested file is not expected among them and is built
    // here from two signatures.
    if (!QFileInfo::exists(signedFile)) {
        QVERIFY(QFile::copy(bed.fixture("attached.p7m"), bed.work("lettera.txt.p7m")));
        signedFile = signedCopy(bed, file, readAll(bed.work("lettera.txt.p7m")));
    }
    // The signal must end a process of its own, not the test's. The same executable is started
    // again, and the variable set below makes it act as the child instead of running the tests.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VAKI_WINDOW_CHILD", signedFile);
    environment.insert("VAKI_WINDOW_CHILD_OPENINGS", QString::number(openings));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // Also ends when the child dies early, so a failure there does not cost the full minute.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 60000);
    const QString document = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(QFileInfo::exists(document), qPrintable(document + child.readAllStandardError()));
    // Two steps up: the first gives the document's subfolder, the second the private folder around
    // it.
    const QString folder = QFileInfo(QFileInfo(document).absolutePath()).absolutePath();
    QVERIFY(folder.contains("vakiutil-"));

    ::kill(pid_t(child.processId()), SIGTERM);
    QVERIFY(child.waitForFinished(30000));
    // Qt reports an end by signal as CrashExit. A clean-up that then left through exit() would
    // give NormalExit and hide from the caller that the process was terminated.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit); // ended by the signal, as before
    QVERIFY(!QFileInfo::exists(document));
    // On failure the message lists what was left in the folder.
    QVERIFY2(!QFileInfo::exists(folder),
             qPrintable(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
}

void SignedDocumentTest::saveDocumentByteForByte()
{
    WindowBed bed;
    // Long and not text, so that a cut, a converted line end or a stop at a zero byte would show.
    QByteArray content(300000, '\0');
    // Byte 1 is 7919 >> 3 = 989, cut to 0xDD; byte 2 is 15838 >> 3 = 1979, cut to 0xBB. The
    // product is unsigned because at the end it reaches 2375692081, past the range of a signed
    // int.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((unsigned(i) * 7919u) >> 3);
    const QString file = signedCopy(bed, "fattura.xml.p7m", content);
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QStringList proposed;
    QString answer = bed.work("salvato.xml");
    // Notes the names proposed for saving and returns the bed's own path in place of a dialog.
    window.setPathChooser([&](SignedFilesWindow::Choice choice, const QString& name) {
        if (choice == SignedFilesWindow::Choice::SaveDocument)
            proposed << name;
        return answer;
    });
    window.show();
    QVERIFY(bed.openAndWait(window, {file}));

    bed.boxes.queueAccept();
    action(window, "saveDocumentAct")->trigger();
    // The proposal lies beside the signed file and has lost ".p7m".
    QCOMPARE(proposed, QStringList{bed.work("fattura.xml")});
    QCOMPARE(readAll(answer), content);
    QCOMPARE(bed.boxes.boxes().last().icon, QMessageBox::Information);

    // Over an existing file only when the user says so.
    for (const auto& [press, expected] :
         {std::pair{QString("&No"), QByteArray("mio")}, std::pair{QString("&Yes"), content}}) {
        // Opening for writing empties the file, so both rounds start from "mio": "&No" must leave
        // it there, "&Yes" must replace it with the document.
        QFile mine(answer);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mio");
        mine.close();
        bed.boxes.clear();
        bed.boxes.queuePress(press);
        // Answers the box that comes after the question once the document is saved.
        bed.boxes.queueAccept();
        action(window, "saveDocumentAct")->trigger();
        // The question has to come first, before anything is written.
        QCOMPARE(bed.boxes.boxes().first().icon, QMessageBox::Question);
        QCOMPARE(readAll(answer), expected);
    }
    // No temporary file beside it.
    QCOMPARE(QDir(bed.work("")).entryList({"salvato*"}, QDir::Files), QStringList{"salvato.xml"});
}

void SignedDocumentTest::pdfReportHoldsEverySigner()
{
    WindowBed bed;
    // The expected lines below show what this form holds: a valid signature and a
    // counter-signature that is not valid.
    const QString file = bed.makeForm("badcounter", false, "contratto.pdf.p7m");
    QVERIFY(QFile::copy(bed.fixture("otherca.p7m"), bed.work("altro.txt.p7m")));
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString answer;
    // `answer` is captured by reference, so the loop can change it between the two reports.
    window.setPathChooser([&](SignedFilesWindow::Choice, const QString&) { return answer; });
    window.show();
    QVERIFY(bed.openAndWait(window, {file, bed.work("altro.txt.p7m")}));
    auto* tree = window.findChild<QTreeWidget*>("signersTree");

    // `file` is the place in the tree, which follows the order the files are opened in.
    const struct
    {
        int file;
        QStringList lines;
    } reports[] = {
        {0,
         {"contratto.pdf.p7m", "MARIO ROSSI", "RSSMRA80A01H501U", "Firma valida", "GIULIA BIANCHI",
          "BNCGLI85B41F205X", "Firma non valida", "Controfirma", "qualificata"}},
        {1,
         {"altro.txt.p7m", "LUCA VERDI", "VRDLCU70C03L219K", "Firma valida, emittente non fidato",
          "Altra CA di prova"}},
    };
    for (const auto& report : reports) {
        // The report is made for the current item, so the file's row is selected first.
        tree->setCurrentItem(tree->topLevelItem(report.file));
        answer = bed.work(QString("rapporto-%1.pdf").arg(report.file));
        bed.boxes.queueAccept();
        action(window, "saveReportAct")->trigger();
        const QString text = pdfText(answer);
        for (const QString& line : report.lines)
            QVERIFY2(text.contains(line), qPrintable(line + " missing from:\n" + text));
        // The file's SHA-256 and the trusted list used.
        QVERIFY(text.contains(
            QCryptographicHash::hash(readAll(report.file == 0 ? file : bed.work("altro.txt.p7m")),
                                     QCryptographicHash::Sha256)
                .toHex()));
        QVERIFY(text.contains("Elenco di fiducia"));
    }
}

// A list imported while the window is open counts for the next file, in the
// status line and in its report; the report's date is when the file was
// verified, not when the report was saved.
void SignedDocumentTest::reportNamesTheListAndTimeOfTheVerification()
{
    WindowBed bed;
    const QString file = bed.makeForm("badcounter", false, "contratto.pdf.p7m");
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString answer = bed.work("rapporto.pdf");
    window.setPathChooser([&](SignedFilesWindow::Choice, const QString&) { return answer; });
    window.show();
    auto* label = window.findChild<QLabel*>("trustListLabel");
    // The bed's list starts out with a single authority, and the status line says so; the later
    // check therefore proves a change.
    QVERIFY2(label->text().contains("una sola autorità"), qPrintable(label->text()));

    // What vaki-trustlist writes at the head of the list, over the same authorities.
    const QString list = bed.home.vakiFolder() + "/caCertsList";
    // Read before the file is opened for writing, which empties it.
    const QByteArray authorities = readAll(list);
    QFile out(list);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("# caCertsList - autorità di certificazione fidate dalla libreria di verifica\n"
              "# Scritto da vaki-trustlist dalla lista di fiducia dei servizi qualificati:\n"
              "#   lista: IT_TL\n#   territorio: IT\n#   numero di sequenza: 42\n"
              "#   data di emissione: 2020-01-01T00:00:00Z\n"
              "#   prossimo aggiornamento: 2020-07-01T00:00:00Z\n" +
              authorities);
    // Closed before the file is opened in the window, so that the verification finds the complete
    // list.
    out.close();

    QDateTime before = QDateTime::currentDateTime();
    // The report's stamp has whole seconds. With a start at 10:00:05.400 and a verification at
    // 10:00:05.700 it reads 10:00:05, which would seem earlier than the start if the milliseconds
    // stayed.
    before.setTime(QTime(before.time().hour(), before.time().minute(), before.time().second()));
    QVERIFY(bed.openAndWait(window, {file}));
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY2(label->text().contains("IT_TL") && label->text().contains("42"),
             qPrintable(label->text()));

    // With more than two seconds between, the time of saving falls after `after` even when cut to
    // whole seconds, so a report that used it would fail.
    QTest::qWait(2100); // the report is saved seconds after the verification
    action(window, "saveReportAct")->trigger();
    const QString text = pdfText(answer);
    QVERIFY2(text.contains("IT_TL"), qPrintable(text));
    // The colon is optional and the gap may be any run of blanks, because the text comes back from
    // the PDF's layout.
    const QRegularExpressionMatch stamp =
        QRegularExpression("Verificato il:?\\s+(\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d)")
            .match(text);
    QVERIFY2(stamp.hasMatch(), qPrintable(text));
    const QDateTime verified = QDateTime::fromString(stamp.captured(1), "dd/MM/yyyy hh:mm:ss");
    QVERIFY2(verified >= before && verified <= after,
             qPrintable(stamp.captured(1) + " not within " + before.toString() + " - " +
                        after.toString()));
}

// The window closed while the report's digest is computed (the event loop
// runs meanwhile): the report is still that of the file chosen.
void SignedDocumentTest::reportSurvivesClosingWhileHashing()
{
    WindowBed bed;
    const QString file = bed.makeForm("badcounter", false, "contratto.pdf.p7m");
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    const QString answer = bed.work("rapporto.pdf");
    window.setPathChooser([&](SignedFilesWindow::Choice, const QString&) { return answer; });
    window.show();
    QVERIFY(bed.openAndWait(window, {file}));
    // Queued before the action starts and run by the event loop inside it; a save that blocked the
    // loop would let the close happen too late for the check below.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    action(window, "saveReportAct")->trigger();
    QVERIFY(bed.rows(window).isEmpty()); // the close did run while hashing
    // The report was written although the rows it describes had gone, so its data cannot depend on
    // the tree.
    const QString text = pdfText(answer);
    for (const char* line : {"contratto.pdf.p7m", "MARIO ROSSI", "GIULIA BIANCHI", "Controfirma"})
        QVERIFY2(text.contains(line), qPrintable(QString(line) + " missing from:\n" + text));
}

// A job's finish already queued when the window is closed, and a new file
// opened straight after: the old finish shows nothing, and neither ends the
// new job nor the new file's rows. The close leaves no fresh empty folder.
void SignedDocumentTest::lateFinishAfterCloseIsIgnored()
{
    WindowBed bed;
    const QString first = bed.makeForm("badcounter", false, "contratto.pdf.p7m");
    QVERIFY(QFile::copy(bed.fixture("otherca.p7m"), bed.work("altro.txt.p7m")));
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.show();
    QSignalSpy done(&window, &SignedFilesWindow::fileDone);
    // A starting value that fails the last comparison if the closing action never ran.
    QString folderAtClose = "not closed";
    QString folderBefore;
    // Runs between the end of the first job and the window's handling of it. The folder's path is
    // read before the close, which removes the folder, and again straight after, before the new
    // file can make another.
    BeforeFirstQueuedCall closing([&] {
        folderBefore = window.privateFolderPath();
        window.close();
        folderAtClose = window.privateFolderPath();
        window.show();
        window.openFiles({bed.work("altro.txt.p7m")});
    });
    // Installed before the file is opened, so that the first queued call cannot slip past.
    window.installEventFilter(&closing);
    window.openFiles({first});
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 60000);
    // Leaves time for a late second result to be delivered; without the pause the count below
    // could be taken too early.
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
    // The one result must belong to the second file, not to the first with its rows cleared.
    QCOMPARE(done.front().front().toString(), bed.work("altro.txt.p7m"));
    const QList<TreeRow> rows = bed.rows(window);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.front().columns.front(), QString("altro.txt.p7m"));
    for (const TreeRow& row : rows)
        QVERIFY2(!row.columns.join(' ').contains("contratto") &&
                     !row.columns.join(' ').contains("MARIO ROSSI"),
                 qPrintable(row.columns.join(' ')));
    QVERIFY(bed.boxes.boxes().isEmpty());
    QVERIFY(!folderBefore.isEmpty());
    QVERIFY(!QFileInfo::exists(folderBefore));
    QCOMPARE(folderAtClose, QString());
}

// A long verification cancelled as soon as it runs: the window says so,
// shows no rows for the file, and leaves no file behind.
void SignedDocumentTest::cancelLeavesNothing()
{
    WindowBed bed;
    const QString file = bed.work("grande.bin.p7m");
    // A document of 1 GiB (1073741824 bytes), long enough for a click to land while it is being
    // read.
    QVERIFY(makeSparseSigned(bed.fixture("detached.p7s"), file, quint64(1) << 30));
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.show();
    auto* bar = window.findChild<QProgressBar*>("progressBar");
    auto* cancel = window.findChild<QPushButton*>("cancelButton");
    // Doubles as a flag: it is invalid until the click starts it.
    QElapsedTimer sinceCancel;
    qint64 cancelledAfter = -1;
    // Stays at -1 when the job ends before any click, which the check after the wait reports.
    QObject::connect(&window, &SignedFilesWindow::fileDone, &window,
                     [&] { cancelledAfter = sinceCancel.isValid() ? sinceCancel.elapsed() : -1; });
    QObject::connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
        // The first real progress triggers the click; the second condition keeps later steps from
        // clicking again and restarting the clock.
        if (value > 0 && !sinceCancel.isValid()) {
            // Inside a lambda a failed QVERIFY leaves just the lambda, so the click is skipped and
            // the verification runs to its end.
            QVERIFY(bar->isVisible());
            sinceCancel.start();
            cancel->click();
        }
    });
    // Taken once the signed file is there, so that file belongs to both lists.
    const QStringList before = QDir(bed.work("")).entryList(QDir::Files);
    // The wait ends for a cancelled file as for a finished one; the checks below tell the two
    // apart.
    QVERIFY(bed.openAndWait(window, {file}, 120000));
    QVERIFY(sinceCancel.isValid());
    // From the click to the job's end, with the queued finish: it stops
    // within a second even in the middle of a gigabyte.
    qInfo("cancelled after %lld ms", static_cast<long long>(cancelledAfter));
    QVERIFY(cancelledAfter >= 0);
    QVERIFY2(cancelledAfter < 1000, qPrintable(QString::number(cancelledAfter)));
    QVERIFY(bed.rows(window).isEmpty());
    QVERIFY2(window.statusBar()->currentMessage().contains("annullata"),
             qPrintable(window.statusBar()->currentMessage()));
    QVERIFY(bed.boxes.boxes().isEmpty());
    QCOMPARE(QDir(bed.work("")).entryList(QDir::Files), before);
    QDirIterator left(window.privateFolderPath(), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!left.hasNext());
}

void SignedDocumentTest::bigDocumentWrittenOffTheWindowThread_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<bool>("closing"); // the window closed instead of "Annulla"
    // Saving and opening both write the whole document, so each is interrupted in both ways.
    QTest::newRow("Salva documento...") << "saveDocumentAct" << false;
    QTest::newRow("Apri documento") << "openDocumentAct" << false;
    QTest::newRow("Salva documento..., window closed") << "saveDocumentAct" << true;
    QTest::newRow("Apri documento, window closed") << "openDocumentAct" << true;
}

// A document of a gigabyte written out: the progress bar moves while the
// action runs, "Annulla" stops it within a second, and no part of the
// document is left, neither beside the file nor in the private folder.
void SignedDocumentTest::bigDocumentWrittenOffTheWindowThread()
{
    QFETCH(QString, actionName);
    QFETCH(bool, closing);
    WindowBed bed;
    const QString file = bed.work("grande.pdf.p7m");
    QVERIFY(makeSparseSigned(bed.fixture("detached.p7s"), file, quint64(1) << 30));
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    // Used by the saving rows; nothing may be left at this path afterwards.
    window.setPathChooser(
        [&](SignedFilesWindow::Choice, const QString&) { return bed.work("grande.pdf"); });
    QString opened;
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    // The verification runs to its end first. The handler that cancels is connected after it, or
    // it would stop the verification instead of the writing.
    QVERIFY(bed.openAndWait(window, {file}, 120000));

    auto* bar = window.findChild<QProgressBar*>("progressBar");
    auto* cancel = window.findChild<QPushButton*>("cancelButton");
    QElapsedTimer sinceCancel;
    QObject::connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
        if (value > 0 && !sinceCancel.isValid()) {
            QVERIFY(bar->isVisible() && cancel->isEnabled());
            // Started before the close or the click, so the time measured includes the whole way
            // out.
            sinceCancel.start();
            if (closing)
                window.close();
            else
                cancel->click();
        }
    });
    // trigger() returns when the writing has ended, while the bar's signals still arrive in the
    // meantime; the checks can therefore follow without a wait.
    action(window, actionName.toLatin1())->trigger();
    QVERIFY2(sinceCancel.isValid(), "no progress shown while writing");
    QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
    // A document written in part must not reach the viewer.
    QVERIFY(opened.isEmpty());
    QVERIFY(bed.boxes.boxes().isEmpty());
    QVERIFY2(window.statusBar()->currentMessage().contains("annullata"),
             qPrintable(window.statusBar()->currentMessage()));
    // The signed file is the single match: neither "grande.pdf" nor a temporary file with that
    // beginning remains.
    QCOMPARE(QDir(bed.work("")).entryList({"grande*"}, QDir::Files), QStringList{"grande.pdf.p7m"});
    // The path may be empty, as after a close; when the folder still exists it may hold subfolders
    // but no file.
    if (!window.privateFolderPath().isEmpty()) {
        QDirIterator left(window.privateFolderPath(), QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
    }
    QVERIFY(!window.busy());
    // After a cancel the file's rows are still there and the action can be tried again; after a
    // close there is nothing for it to work on.
    QCOMPARE(action(window, actionName.toLatin1())->isEnabled(), !closing);
}

// The child is recognised before any test object is made. Without this the process started by the
// SIGTERM test would run the tests again and start children of its own.
int runSignedDocumentTest(int argc, char** argv)
{
    const QByteArray child = qgetenv("VAKI_WINDOW_CHILD");
    if (!child.isEmpty())
        return runChild(QString::fromLocal8Bit(child));
    SignedDocumentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signeddocument.moc"
