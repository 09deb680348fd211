/*
 * Builds a throw-away installation for the shell tests and points the program at it, together with
 * small file helpers. The constructor writes the installed files, dates them ten days back, then
 * publishes the folder through the path that vakiDataDir() answers and sets VAKI_ADMIN_DIR; the
 * destructor withdraws both. That path and the variable belong to the whole process, so one
 * fixture at a time may be alive.
 */
#include "shellfixture.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QString testDataDir;

} // namespace

QString vakiDataDir()
{
    return testDataDir;
}

void setVakiDataDir(QString const& path)
{
    testDataDir = path;
}

ShellFixture::ShellFixture()
{
    QDir().mkpath(dataDir());
    writeFile(systemFile("vaki.ini"), "[Settings]\nreader=Marvok\n\n[Windows]\n");
    writeFile(systemFile("atr.ini"), "system atr.ini\n");
    writeFile(systemFile("caCertsList"), "system caCertsList\n");
    writeFile(systemFile("guida.pdf"), "system guida.pdf\n");
    writeFile(systemFile("LicenzaVaKi.pdf"), "system LicenzaVaKi.pdf\n");
    // The installation's key material of the stored proxy passwords; read in
    // place, never copied to the user's folder.
    writeFile(systemFile("pwdkey.ini"), "[pwdkey]\nkey1=0123456789abcdef\nkey2=fedcba9876543210\n"
                                        "key3=89abcdef01234567\niv=1122334455667788\n");
    // Installed files are older than anything the test writes later.
    const QDateTime installed = QDateTime::currentDateTime().addDays(-10);
    for (const char* name : {"vaki.ini", "atr.ini", "caCertsList", "guida.pdf", "LicenzaVaKi.pdf"})
        setModified(systemFile(name), installed);
    setVakiDataDir(dataDir());
    qputenv("VAKI_ADMIN_DIR", QFile::encodeName(adminDir()));
}

ShellFixture::~ShellFixture()
{
    setVakiDataDir(QString());
    qunsetenv("VAKI_ADMIN_DIR");
}

void ShellFixture::writeUserFile(QString const& name, QByteArray const& content)
{
    QDir().mkpath(userFolder());
    QFile::setPermissions(userFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(userFile(name), content);
}

QByteArray readFile(QString const& path)
{
    QFile file(path);
    // A missing file reads as empty, so callers can't tell the two apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// QVERIFY2 returns from this function alone, so the calling test runs on but is recorded as
// failed.
void writeFile(QString const& path, QByteArray const& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

void setModified(QString const& path, QDateTime const& when)
{
    QFile file(path);
    // ReadWrite opens without truncating; WriteOnly would empty the file whose date is set.
    QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(path));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

int modeOf(QString const& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
    return static_cast<int>(info.st_mode & 07777);
}
