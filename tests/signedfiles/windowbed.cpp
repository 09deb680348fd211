/*
 * Drives a SignedFilesWindow in tests and reads back what it shows, with the openssl command as an
 * independent judge. The WindowBed constructor first puts the fixtures' CA list into the home
 * folder; makeForm then has a helper program sign the fixture content, openAndWait loads the
 * files, and rows flattens the signers tree into a list. The free functions at the end question
 * openssl about a signed file or a certificate.
 */
#include "windowbed.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Appends a row before descending into its children, so a parent comes directly before its subtree
// and depth alone is enough to rebuild the nesting.
void collect(QTreeWidgetItem* item, int depth, QList<TreeRow>& rows)
{
    TreeRow row;
    row.depth = depth;
    for (int c = 0; c < item->columnCount(); ++c)
        row.columns << item->text(c);
    row.accessibleName = item->data(0, Qt::AccessibleTextRole).toString();
    row.hasIcon = !item->icon(1).isNull();
    rows << row;
    for (int i = 0; i < item->childCount(); ++i)
        collect(item->child(i), depth + 1, rows);
}

} // namespace

QString vakiDataDir()
{
    return QStringLiteral(VAKI_DATA_DIR);
}

// Folds any non-zero result into 1, since an exit status keeps just its low 8 bits and 256
// failures would read as success.
int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QApplication app(argc, argv);
    return run(argc, argv) == 0 ? 0 : 1;
}

WindowBed::WindowBed()
{
    // QFile::copy creates no folders, so the path has to exist first.
    QDir().mkpath(home.vakiFolder());
    QFile::copy(fixture("trusted/caCertsList"), home.vakiFolder() + "/caCertsList");
}

QString WindowBed::fixture(const QString& name) const
{
    return QStringLiteral(VAKIFIRMA_FIXTURES "/") + name;
}

QString WindowBed::makeForm(const QString& form, bool detached, const QString& name)
{
    const QString out = work(name);
    QProcess tool;
    tool.start(VAKI_CMSFIXTURE, {form, detached ? "detached" : "attached", fixture("content.txt"),
                                 out, fixture("mario.key"), fixture("mario.pem"),
                                 fixture("giulia.key"), fixture("giulia.pem")});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return QString();
    return out;
}

bool WindowBed::openAndWait(SignedFilesWindow& window, const QStringList& paths, int timeoutMs)
{
    // The spy is connected before openFiles, so a fileDone emitted during that call is counted
    // too.
    QSignalSpy done(&window, &SignedFilesWindow::fileDone);
    window.openFiles(paths);
    QElapsedTimer clock;
    clock.start();
    // qWait keeps the event loop running, so queued signals still arrive between checks.
    while (done.count() < paths.size() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return done.count() == paths.size() && !window.busy();
}

QList<TreeRow> WindowBed::rows(SignedFilesWindow& window) const
{
    QList<TreeRow> all;
    auto* tree = window.findChild<QTreeWidget*>("signersTree");
    for (int i = 0; tree != nullptr && i < tree->topLevelItemCount(); ++i)
        collect(tree->topLevelItem(i), 0, all);
    return all;
}

int opensslVerify(const QString& signedFile, const QString& content, const QString& caFile)
{
    QStringList arguments{"cms", "-verify", "-binary", "-in", signedFile, "-out", "/dev/null",
                          "-purpose", "any"};
    // DER or PEM: openssl is told which.
    const QByteArray head = readAll(signedFile).left(11);
    arguments << "-inform" << (head.startsWith("-----BEGIN") ? "PEM" : "DER");
    if (!content.isEmpty())
        arguments << "-content" << content;
    if (caFile.isEmpty())
        arguments << "-noverify";
    else
        arguments << "-CAfile" << caFile;
    QProcess openssl;
    openssl.start("openssl", arguments);
    openssl.waitForFinished(120000);
    return openssl.exitCode();
}

// With sep_multiline each subject field is on its own indented line: for field "CN", "
// CN=Mario" is trimmed and cut after 3 characters, giving "Mario". Without a match the result is
// null.
QString certificateField(const QString& pem, const QString& field)
{
    QProcess openssl;
    openssl.start("openssl", {"x509", "-in", pem, "-noout", "-subject", "-nameopt",
                              "sep_multiline,utf8,sname"});
    openssl.waitForFinished(30000);
    for (const QString& line : QString::fromUtf8(openssl.readAllStandardOutput()).split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(field + "="))
            return trimmed.mid(field.size() + 1);
    }
    return QString();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
