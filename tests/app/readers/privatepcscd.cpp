/*
 * Runs a pcscd whose /run/pcscd is a bind mount of a temporary folder, and calls it started only
 * once this process counts the expected readers through PC/SC. start() ends any earlier instance,
 * rewrites the reader entries, launches the daemon and polls listedReaders(). That count goes
 * through this process's own pcsc-lite, so PCSCLITE_CSOCK_NAME must hold socketPath() before the
 * first start().
 */
#include "privatepcscd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <winscard.h>

PrivatePcscd::PrivatePcscd()
{
    QDir(dir.path()).mkpath("run");
    QDir(dir.path()).mkpath("conf");
}

PrivatePcscd::~PrivatePcscd()
{
    stop();
}

bool PrivatePcscd::start(const QStringList& readerNames)
{
    stop();
    if (!QDir("/run/pcscd").exists()) {
        reason = "/run/pcscd does not exist (pcscd is not installed)";
        return false;
    }
    QDir conf(dir.filePath("conf"));
    // Four names write reader0 to reader3; a later start with one name overwrites only reader0, so
    // the other three would still be listed.
    for (const QString& old : conf.entryList(QDir::Files))
        conf.remove(old);
    for (int i = 0; i < readerNames.size(); ++i) {
        QFile entry(conf.filePath(QString("reader%1").arg(i)));
        if (!entry.open(QIODevice::WriteOnly | QIODevice::Text)) {
            reason = "cannot write the private reader.conf.d";
            return false;
        }
        entry.write(QString("FRIENDLYNAME \"%1\"\nDEVICENAME /dev/null\nLIBPATH %2\n")
                        .arg(readerNames[i], VAKI_EMPTYREADER_IFD)
                        .toUtf8());
    }

    // pcscd keeps its socket and pid file in the fixed folder /run/pcscd;
    // a private mount of a temporary folder there leaves the machine's
    // pcscd alone.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // sh takes the two paths as $0 and $1, which spares quoting them in the script. unshare and sh
    // each exec the next program, so pcscd keeps the process id that stop() signals.
    process.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                              "mount --bind \"$0\" /run/pcscd && exec pcscd --foreground -c \"$1\"",
                              dir.filePath("run"), conf.path()});
    if (!process.waitForStarted(5000)) {
        reason = "cannot run unshare: " + process.errorString();
        return false;
    }
    return waitUntilListing(static_cast<int>(readerNames.size()));
}

namespace {

// How many readers the pcscd of PCSCLITE_CSOCK_NAME lists; -1 while it does
// not answer.
int listedReaders()
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return -1;
    char names[4096] = {};
    DWORD length = sizeof names;
    const LONG rv = SCardListReaders(context, nullptr, names, &length);
    SCardReleaseContext(context);
    if (rv == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE))
        return 0;
    if (rv != SCARD_S_SUCCESS)
        return -1;
    int listed = 0;
    // The names end in one NUL each and the list in another: "A\0B\0\0" counts 2.
    for (const char* name = names; *name != '\0'; name += qstrlen(name) + 1)
        ++listed;
    return listed;
}

} // namespace

bool PrivatePcscd::waitUntilListing(int readers)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (process.state() == QProcess::NotRunning) {
            reason = "the private pcscd ended (a mount namespace needs root): " +
                     QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return false;
        }
        // An empty list waits for 0, which differs from the -1 of a daemon not answering yet.
        if (listedReaders() == readers)
            return true;
        QThread::msleep(50);
    }
    reason = "the private pcscd did not list its readers within 10 s";
    return false;
}

void PrivatePcscd::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate(); // pcscd removes its socket on the way out
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    // A killed pcscd leaves its socket file behind.
    QFile::remove(socketPath());
}
