// The document inside a signed file: "Apri documento" through a private
// folder that goes with the window (also on SIGTERM), refusing documents
// that would run code; "Salva documento..." byte for byte, never over a file
// without asking; the PDF report's text; a long verification cancelled.
#include <csignal>

#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include "windowbed.h"

namespace {

int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QAction* action(SignedFilesWindow& window, const char* name)
{
    return window.findChild<QAction*>(name);
}

// A signed file of `content` named `name`, signed by mario with openssl.
QString signedCopy(WindowBed& bed, const QString& name, const QByteArray& content)
{
    const QString plain = bed.work("plain-" + QString::number(qHash(name)));
    QFile out(plain);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(content);
    out.close();
    const QString file = bed.work(name);
    QProcess openssl;
    openssl.start("openssl", {"cms", "-sign", "-binary", "-cades", "-nodetach", "-in", plain,
                              "-signer", bed.fixture("mario.pem"), "-inkey",
                              bed.fixture("mario.key"), "-outform", "DER", "-out", file});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0 ? file : QString();
}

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
    const int openings = qMax(1, qEnvironmentVariableIntValue("VAKI_WINDOW_CHILD_OPENINGS"));
    WindowBed bed;
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString opened;
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    if (!bed.openAndWait(window, {file}))
        return 3;
    for (int i = 0; i < openings; ++i) {
        opened.clear();
        action(window, "openDocumentAct")->trigger();
        if (opened.isEmpty())
            return 4;
    }
    std::printf("%s\n", QFile::encodeName(opened).constData());
    std::fflush(stdout);
    return QApplication::exec();
}

} // namespace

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
    void cancelLeavesNothing();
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
    const QString outer =
        signedCopy(bed, "lettera.txt.p7m.p7m", readAll(bed.work("lettera.txt.p7m")));
    QVERIFY(bed.openAndWait(window, {outer}));
    action(window, "openDocumentAct")->trigger();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(QFileInfo(opened[0]).fileName(), QString("lettera.txt"));
    QCOMPARE(readAll(opened[0]), readAll(bed.fixture("content.txt")));
    QCOMPARE(modeOf(opened[0]), 0600);
    const QString folder = window.privateFolderPath();
    QVERIFY(opened[0].startsWith(folder + "/"));
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(QFileInfo(opened[0]).absolutePath()), 0700);

    window.close();
    QVERIFY(!QFileInfo::exists(opened[0]));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(bed.boxes.boxes().isEmpty());
}

void SignedDocumentTest::documentsThatRunCodeAreNotOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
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
    QTest::newRow("script named as text") << "nota.txt" << QByteArray("#!/bin/sh\nrm -rf ~\n");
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
    window.setDocumentOpener([&](const QString&) { return opened = true; });
    window.show();
    QVERIFY(bed.openAndWait(window, {file}));
    bed.boxes.queueAccept();
    action(window, "openDocumentAct")->trigger();
    QVERIFY(!opened);
    QCOMPARE(bed.boxes.boxes().size(), 1);
    QCOMPARE(bed.boxes.boxes()[0].icon, QMessageBox::Warning);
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
    QTest::newRow("executable bit") << "evil" << signedText << 0700 << true;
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
    const QString file = bed.work("doc.pdf.p7s");
    QVERIFY(QFile::copy(bed.fixture("detached.p7s"), file));
    const QString given = bed.work(document);
    {
        QFile out(given);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content.isEmpty() ? readAll(bed.fixture("content.txt")) : content);
    }
    QVERIFY(::chmod(QFile::encodeName(given).constData(), mode_t(mode)) == 0);
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.setPathChooser([&](SignedFilesWindow::Choice choice, const QString&) {
        return choice == SignedFilesWindow::Choice::Content ? given : QString();
    });
    QString opened;
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    QSignalSpy done(&window, &SignedFilesWindow::fileDone);
    window.openFiles({file});
    // Once without the document, once with the one given.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
    QTRY_VERIFY(!window.busy());
    bed.boxes.queueAccept();
    action(window, "openDocumentAct")->trigger();
    if (refused) {
        QVERIFY(opened.isEmpty());
        QCOMPARE(bed.boxes.boxes().size(), 1);
        QCOMPARE(bed.boxes.boxes()[0].icon, QMessageBox::Warning);
        QVERIFY(bed.boxes.boxes()[0].text.contains(document));
    } else {
        QCOMPARE(opened, given);
        QVERIFY(bed.boxes.boxes().isEmpty());
    }
    // The summary names the document checked.
    const QList<TreeRow> rows = bed.rows(window);
    QVERIFY(!rows.isEmpty());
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
    const QString thrice = signedCopy(bed, "lettera.txt.p7m.p7m.p7m", readAll(twice));
    QVERIFY(!thrice.isEmpty());
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString opened;
    window.setDocumentOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    window.show();
    const QString folder = window.privateFolderPath();
    auto envelopes = [&] { return QDir(folder).entryList({"busta-*"}, QDir::Files).size(); };
    for (int round = 0; round < 3; ++round) {
        QVERIFY(bed.openAndWait(window, {thrice}));
        QCOMPARE(bed.rows(window).size() > 0, true);
        QCOMPARE(envelopes(), 1);
        action(window, "openDocumentAct")->trigger();
        QCOMPARE(readAll(opened), readAll(bed.fixture("content.txt")));
    }
    window.close();
    QVERIFY(!QFileInfo::exists(folder));
}

void SignedDocumentTest::privateFolderGoesOnSigterm_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("openings");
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
    if (!QFileInfo::exists(signedFile)) {
        QVERIFY(QFile::copy(bed.fixture("attached.p7m"), bed.work("lettera.txt.p7m")));
        signedFile = signedCopy(bed, file, readAll(bed.work("lettera.txt.p7m")));
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VAKI_WINDOW_CHILD", signedFile);
    environment.insert("VAKI_WINDOW_CHILD_OPENINGS", QString::number(openings));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 60000);
    const QString document = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(QFileInfo::exists(document), qPrintable(document + child.readAllStandardError()));
    const QString folder = QFileInfo(QFileInfo(document).absolutePath()).absolutePath();
    QVERIFY(folder.contains("vakiutil-"));

    ::kill(pid_t(child.processId()), SIGTERM);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit); // ended by the signal, as before
    QVERIFY(!QFileInfo::exists(document));
    QVERIFY2(!QFileInfo::exists(folder),
             qPrintable(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
}

void SignedDocumentTest::saveDocumentByteForByte()
{
    WindowBed bed;
    QByteArray content(300000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((unsigned(i) * 7919u) >> 3);
    const QString file = signedCopy(bed, "fattura.xml.p7m", content);
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QStringList proposed;
    QString answer = bed.work("salvato.xml");
    window.setPathChooser([&](SignedFilesWindow::Choice choice, const QString& name) {
        if (choice == SignedFilesWindow::Choice::SaveDocument)
            proposed << name;
        return answer;
    });
    window.show();
    QVERIFY(bed.openAndWait(window, {file}));

    bed.boxes.queueAccept();
    action(window, "saveDocumentAct")->trigger();
    QCOMPARE(proposed, QStringList{bed.work("fattura.xml")});
    QCOMPARE(readAll(answer), content);
    QCOMPARE(bed.boxes.boxes().last().icon, QMessageBox::Information);

    // Over an existing file only when the user says so.
    for (const auto& [press, expected] :
         {std::pair{QString("&No"), QByteArray("mio")}, std::pair{QString("&Yes"), content}}) {
        QFile mine(answer);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mio");
        mine.close();
        bed.boxes.clear();
        bed.boxes.queuePress(press);
        bed.boxes.queueAccept();
        action(window, "saveDocumentAct")->trigger();
        QCOMPARE(bed.boxes.boxes().first().icon, QMessageBox::Question);
        QCOMPARE(readAll(answer), expected);
    }
    // No temporary file beside it.
    QCOMPARE(QDir(bed.work("")).entryList({"salvato*"}, QDir::Files), QStringList{"salvato.xml"});
}

void SignedDocumentTest::pdfReportHoldsEverySigner()
{
    WindowBed bed;
    const QString file = bed.makeForm("badcounter", false, "contratto.pdf.p7m");
    QVERIFY(QFile::copy(bed.fixture("otherca.p7m"), bed.work("altro.txt.p7m")));
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    QString answer;
    window.setPathChooser([&](SignedFilesWindow::Choice, const QString&) { return answer; });
    window.show();
    QVERIFY(bed.openAndWait(window, {file, bed.work("altro.txt.p7m")}));
    auto* tree = window.findChild<QTreeWidget*>("signersTree");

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

// A long verification cancelled as soon as it runs: the window says so,
// shows no rows for the file, and leaves no file behind.
void SignedDocumentTest::cancelLeavesNothing()
{
    WindowBed bed;
    const QString file = bed.work("grande.bin.p7m");
    QVERIFY(makeSparseSigned(bed.fixture("detached.p7s"), file, quint64(1) << 30));
    SignedFilesWindow window(VakiPaths(bed.home.vakiFolder(), QString()));
    window.show();
    auto* bar = window.findChild<QProgressBar*>("progressBar");
    auto* cancel = window.findChild<QPushButton*>("cancelButton");
    QElapsedTimer sinceCancel;
    QObject::connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
        if (value > 0 && !sinceCancel.isValid()) {
            QVERIFY(bar->isVisible());
            sinceCancel.start();
            cancel->click();
        }
    });
    const QStringList before = QDir(bed.work("")).entryList(QDir::Files);
    QVERIFY(bed.openAndWait(window, {file}, 120000));
    QVERIFY(sinceCancel.isValid());
    qInfo("cancelled after %lld ms", static_cast<long long>(sinceCancel.elapsed()));
    QVERIFY(bed.rows(window).isEmpty());
    QVERIFY2(window.statusBar()->currentMessage().contains("annullata"),
             qPrintable(window.statusBar()->currentMessage()));
    QVERIFY(bed.boxes.boxes().isEmpty());
    QCOMPARE(QDir(bed.work("")).entryList(QDir::Files), before);
    QDirIterator left(window.privateFolderPath(), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!left.hasNext());
}

int runSignedDocumentTest(int argc, char** argv)
{
    const QByteArray child = qgetenv("VAKI_WINDOW_CHILD");
    if (!child.isEmpty())
        return runChild(QString::fromLocal8Bit(child));
    SignedDocumentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signeddocument.moc"
