// Writing the engine's files, without a device: the content stream reports
// every write that fails, wherever in the content it fails, and copies
// exactly the regions it is given; a replacement file changes its target
// only when committed, and nothing of it is left after a failure or a
// signal.
#include <csignal>
#include <optional>

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "cardlib/sslowners.h"
#include "signing/reading/contentstream.h"
#include "signing/writing/replacementfile.h"
#include "signingbed.h"

namespace {

using kv::sign::StreamResult;

constexpr qint64 kMiB = 1 << 20;

// Bytes that differ from block to block, so that a block written twice or
// out of order shows.
QByteArray patterned(qint64 size)
{
    QByteArray bytes(size, '\0');
    for (qint64 at = 0; at < size; ++at)
        bytes[at] = char((at * 7 + at / 4093) & 0xff);
    return bytes;
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The SHA-256 a digest context was fed.
QByteArray finish(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

using Regions = QList<QPair<qint64, qint64>>; // offset, length

kv::sign::RegionWalk walkOf(const Regions& regions)
{
    return [regions](const kv::sign::RegionVisitor& visit) {
        for (const auto& region : regions)
            if (!visit(std::uint64_t(region.first), std::uint64_t(region.second)))
                return false;
        return true;
    };
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    void reset(int next = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = next;
    }

private:
    int fd;
};

enum class Output { DevFull, ClosedPipe, SizeLimit };

} // namespace

class TestFileWriting : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString writeInput(const QByteArray& bytes)
    {
        const QString path = dir.filePath("contenuto.bin");
        return writeFile(path, bytes) ? path : QString();
    }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    void init()
    {
        for (const QString& name : entries())
            QFile::remove(dir.filePath(name));
    }

    // Every way a write can fail is reported as a write failure: each write
    // refused, a reader gone, and a write cut short by a full disk in the
    // first block, in a middle one or in the last one (the failure that
    // only the last wait for the writer sees).
    void streamReportsFailedWrites_data()
    {
        QTest::addColumn<int>("output");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit"); // SizeLimit: bytes the output may hold
        QTest::addColumn<bool>("hashed");
        QTest::newRow("/dev/full, one small block")
            << int(Output::DevFull) << qint64(1000) << 0LL << false;
        QTest::newRow("/dev/full, blocks, hashed")
            << int(Output::DevFull) << 3 * kMiB + kMiB / 2 << 0LL << true;
        QTest::newRow("closed pipe")
            << int(Output::ClosedPipe) << 3 * kMiB + kMiB / 2 << 0LL << false;
        QTest::newRow("disk full in the first block")
            << int(Output::SizeLimit) << 3 * kMiB << kMiB / 2 << true;
        QTest::newRow("disk full in a middle block")
            << int(Output::SizeLimit) << 3 * kMiB + kMiB / 2 << kMiB + kMiB / 2 << false;
        QTest::newRow("disk full in the last block")
            << int(Output::SizeLimit) << 3 * kMiB + kMiB / 2 << 3 * kMiB + kMiB / 4 << true;
        QTest::newRow("disk full in the only block")
            << int(Output::SizeLimit) << qint64(5000) << qint64(4096) << false;
    }
    void streamReportsFailedWrites()
    {
        QFETCH(int, output);
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, hashed);
        const QString inputPath = writeInput(patterned(size));
        QVERIFY(!inputPath.isEmpty());
        Descriptor input(::open(qPrintable(inputPath), O_RDONLY | O_CLOEXEC));
        QVERIFY(input.get() >= 0);

        Descriptor out;
        Descriptor pipeEnd;
        std::optional<FileSizeLimit> sizeLimit;
        // A write to a pipe nobody reads raises SIGPIPE; the engine's
        // caller must get EPIPE instead.
        void (*previousPipe)(int) = std::signal(SIGPIPE, SIG_IGN);
        switch (Output(output)) {
        case Output::DevFull:
            out.reset(::open("/dev/full", O_WRONLY | O_CLOEXEC));
            break;
        case Output::ClosedPipe: {
            int ends[2];
            QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);
            out.reset(ends[1]);
            break;
        }
        case Output::SizeLimit:
            out.reset(::open(qPrintable(dir.filePath("uscita.bin")),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            sizeLimit.emplace(rlim_t(limit));
            break;
        }
        QVERIFY(out.get() >= 0);

        kv::ssl::MdCtxPtr context(hashed ? EVP_MD_CTX_new() : nullptr);
        if (hashed)
            QCOMPARE(EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr), 1);
        const StreamResult result =
            kv::sign::streamContent(input.get(), kv::sign::wholeFile(std::uint64_t(size)),
                                    std::uint64_t(size), out.get(), context.get());
        sizeLimit.reset();
        std::signal(SIGPIPE, previousPipe);
        QCOMPARE(int(result), int(StreamResult::WriteFailed));
    }

    // What is copied and hashed is the regions' bytes, in order, once each;
    // regions that do not add up to the announced length, or lie past the
    // end of the input, are a read failure.
    void streamCopiesTheRegions_data()
    {
        QTest::addColumn<Regions>("regions");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("result");
        const qint64 size = 4 * kMiB + 123;
        QTest::newRow("whole file") << Regions{{0, size}} << size << int(StreamResult::Done);
        QTest::newRow("pieces with gaps")
            << Regions{{10, kMiB + 5}, {2 * kMiB, 7}, {2 * kMiB + 100, 2 * kMiB}}
            << kMiB + 5 + 7 + 2 * kMiB << int(StreamResult::Done);
        QTest::newRow("empty") << Regions{} << 0LL << int(StreamResult::Done);
        QTest::newRow("fewer bytes than announced")
            << Regions{{0, kMiB}} << kMiB + 1 << int(StreamResult::ReadFailed);
        QTest::newRow("more bytes than announced")
            << Regions{{0, kMiB}, {kMiB, 1}} << kMiB << int(StreamResult::ReadFailed);
        QTest::newRow("past the end of the input")
            << Regions{{size - 10, 20}} << qint64(20) << int(StreamResult::ReadFailed);
    }
    void streamCopiesTheRegions()
    {
        QFETCH(Regions, regions);
        QFETCH(qint64, total);
        QFETCH(int, result);
        const QByteArray content = patterned(4 * kMiB + 123);
        const QString inputPath = writeInput(content);
        QVERIFY(!inputPath.isEmpty());
        Descriptor input(::open(qPrintable(inputPath), O_RDONLY | O_CLOEXEC));
        const QString outputPath = dir.filePath("uscita.bin");
        Descriptor output(
            ::open(qPrintable(outputPath), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        QVERIFY(input.get() >= 0 && output.get() >= 0);
        kv::ssl::MdCtxPtr context(EVP_MD_CTX_new());
        QCOMPARE(EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr), 1);

        QCOMPARE(int(kv::sign::streamContent(input.get(), walkOf(regions), std::uint64_t(total),
                                             output.get(), context.get())),
                 result);
        if (result != int(StreamResult::Done))
            return;
        QByteArray expected;
        for (const auto& region : regions)
            expected += content.mid(region.first, region.second);
        output.reset();
        const QByteArray written = readFile(outputPath);
        QCOMPARE(written.size(), expected.size());
        QVERIFY2(written == expected, "the output is not the regions' bytes");
        QVERIFY2(finish(context.get()) == sha256(expected), "the digest is not the regions'");
    }

    // The target changes only at the commit, keeps its permissions and
    // stays behind its symbolic link; a file dropped without a commit, or a
    // commit that cannot rename, leaves the folder as it was.
    void replacementChangesTheTargetOnlyWhenCommitted_data()
    {
        QTest::addColumn<QString>("kind"); // the target: new, existing, link
        QTest::addColumn<bool>("commit");
        for (const char* kind : {"new", "existing", "link"}) {
            QTest::addRow("%s, committed", kind) << kind << true;
            QTest::addRow("%s, dropped", kind) << kind << false;
        }
    }
    void replacementChangesTheTargetOnlyWhenCommitted()
    {
        QFETCH(QString, kind);
        QFETCH(bool, commit);
        const QString real = dir.filePath("firmato.p7m");
        const QString link = dir.filePath("collegamento.p7m");
        if (kind != "new") {
            QVERIFY(writeFile(real, "vecchio"));
            QCOMPARE(::chmod(qPrintable(real), 0640), 0);
        }
        if (kind == "link")
            QVERIFY(QFile::link(real, link));
        const QString target = kind == "link" ? link : real;
        const QStringList before = entries();
        const QByteArray old = readFile(real);
        {
            kv::sign::ReplacementFile file;
            QVERIFY(file.create(target.toStdString()));
            QVERIFY(file.write("nuovo", 5));
            QCOMPARE(readFile(real), old);
            if (commit)
                QVERIFY(file.commit());
        }
        if (!commit) {
            QCOMPARE(entries(), before);
            QCOMPARE(readFile(real), old);
            return;
        }
        QCOMPARE(readFile(target), QByteArray("nuovo"));
        QCOMPARE(entries(), kind == "new" ? QStringList{"firmato.p7m"} : before);
        if (kind == "link")
            QVERIFY(QFileInfo(link).isSymLink());
        struct stat info = {};
        QCOMPARE(::stat(qPrintable(real), &info), 0);
        if (kind != "new")
            QCOMPARE(info.st_mode & 07777, mode_t(0640));
    }

    void commitThatCannotRenameLeavesNothing()
    {
        const QString folder = dir.filePath("cartella");
        QVERIFY(QDir().mkpath(folder));
        kv::sign::ReplacementFile file;
        QVERIFY(file.create((folder + "/firmato.p7m").toStdString()));
        QVERIFY(file.write("nuovo", 5));
        // The target's name is taken by a folder: the rename is refused.
        QVERIFY(QDir().mkpath(folder + "/firmato.p7m"));
        QVERIFY(!file.commit());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"firmato.p7m"});
    }

    // A signal while the file is written: with or without a name, nothing
    // is left and the original is untouched, and the signal then does what
    // it did before (ends the program, runs the program's handler, or
    // nothing when ignored).
    void signalLeavesNothing_data()
    {
        QTest::addColumn<QString>("naming");
        QTest::addColumn<QString>("disposition");
        QTest::addColumn<int>("signal");
        for (const char* naming : {"unnamed", "named"}) {
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                QTest::addRow("%s, %s", naming, strsignal(signal)) << naming << "default" << signal;
            QTest::addRow("%s, program's handler", naming) << naming << "handler" << SIGTERM;
            QTest::addRow("%s, ignored", naming) << naming << "ignored" << SIGHUP;
        }
    }
    void signalLeavesNothing()
    {
        QFETCH(QString, naming);
        QFETCH(QString, disposition);
        QFETCH(int, signal);
        const QString target = dir.filePath("firmato.p7m");
        QVERIFY(writeFile(target, "originale"));

        QProcess writer;
        writer.start(INTERRUPTED_WRITER, {target, naming, disposition, QString::number(signal)});
        QVERIFY(writer.waitForFinished(60000));
        if (writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 77)
            QSKIP("no seccomp filter here: the named file cannot be forced");
        QVERIFY2(writer.exitStatus() != QProcess::NormalExit || writer.exitCode() != 3,
                 "the temporary file was not as expected before the signal");
        if (disposition == "default") {
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            QCOMPARE(writer.exitCode(), signal);
        } else {
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), disposition == "handler" ? 42 : 0);
        }
        QCOMPARE(entries(), QStringList{"firmato.p7m"});
        QCOMPARE(readFile(target), QByteArray("originale"));
    }
};

int runFileWritingTests(int argc, char** argv)
{
    TestFileWriting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filewriting.moc"
