// vakifirma verify beside `openssl cms -verify` on the signed files of other
// producers in realfiles/: both verdicts as the table expects them, and the
// two the same unless the table says why not.
#include <QtTest>

#include "realfiles.h"
#include "tests/support/temphome.h"
#include "vakifirmarun.h"

class TestVakifirmaRealFiles : public QObject
{
    Q_OBJECT

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void agreesWithOpenssl_data();
    void agreesWithOpenssl();
    void everyKeptFileIsInTheTable();

private:
    std::unique_ptr<TempHome> home;
};

void TestVakifirmaRealFiles::agreesWithOpenssl_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(realFiles().size()); ++i)
        QTest::newRow(realFiles()[i].path) << i;
}

void TestVakifirmaRealFiles::agreesWithOpenssl()
{
    QFETCH(int, index);
    const RealFile& file = realFiles()[index];
    const QString path = realFilePath(file.path);
    const QString content = file.content ? realFilePath(file.content) : QString();

    QByteArray peerSaid;
    const Verdict peer = opensslVerdict(path, content, &peerSaid);
    QVERIFY2(peer == file.openssl, qPrintable(QString("openssl: %1, the table: %2\n%3")
                                                  .arg(verdictName(peer), verdictName(file.openssl),
                                                       QString::fromUtf8(peerSaid.left(600)))));

    // The tests' own authority as the only trusted one: every issuer of these
    // files is then reported untrusted, whatever the installation's list.
    QStringList arguments = {"verify", "--no-revocation", "--ca-dir", fixture("trusted")};
    if (!content.isEmpty())
        arguments << "--content" << content;
    const VakifirmaRun run = runVakifirma(arguments << path);
    QVERIFY2(run.finished, describe(run));
    QVERIFY2(run.exitCode == file.exitCode, describe(run));
    if (file.line) {
        const QStringList said = QString::fromUtf8(run.out + run.err).split('\n');
        const QString line = QString::fromUtf8(file.line);
        const bool found = std::any_of(said.begin(), said.end(), [&](const QString& s) {
            return s == line || (!line.startsWith(' ') && s.contains(line));
        });
        QVERIFY2(found, qPrintable("missing: " + line + "\n" + describe(run)));
    }

    const Verdict ours = verdictOfExit(run.exitCode);
    if (file.differs == nullptr)
        QVERIFY2(
            ours == peer,
            qPrintable(
                QString("vakifirma: %1, openssl: %2").arg(verdictName(ours), verdictName(peer))));
    else
        QVERIFY2(ours != peer, qPrintable(QString("both now say \"%1\": the row's explanation "
                                                  "no longer holds (%2)")
                                              .arg(verdictName(ours), file.differs)));
}

// A file added to realfiles/ without its row would never be checked; a row
// whose file went missing would fail as unreadable for the wrong reason.
void TestVakifirmaRealFiles::everyKeptFileIsInTheTable()
{
    QSet<QString> listed;
    for (const RealFile& file : realFiles()) {
        listed << QString::fromUtf8(file.path);
        if (file.content)
            listed << QString::fromUtf8(file.content);
    }
    const QDir root(realFilePath(""));
    QSet<QString> kept;
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        kept << root.relativeFilePath(it.next());
    kept.remove("SOURCES");
    QCOMPARE(kept - listed, QSet<QString>());
    QCOMPARE(listed - kept, QSet<QString>());

    // Every file has its line in SOURCES.
    const QString sources = QString::fromUtf8(readAll(root.filePath("SOURCES")));
    for (const RealFile& file : realFiles())
        QVERIFY2(sources.contains("\n" + QString::fromUtf8(file.path) + " | "), file.path);
}

QTEST_GUILESS_MAIN(TestVakifirmaRealFiles)
#include "tst_vakifirmarealfiles.moc"
