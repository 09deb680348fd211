// The per-user folder ~/.vaki: created on first start and refreshed from the
// system-wide data folder at every start.
#include "app/duraruvo.h"

#include <sys/stat.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "adminlist/adminlist.h"
#include "cardlib/kvP11.h"
#include "dialogs/exception.h"

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The settings hold proxy passwords under a key shared by every installation,
// so no one but the user may read them: a file is created owner-only, and an
// older one that others could reach loses those rights.
void keepPrivate(QString const& path)
{
    QFile file(path);
    if (!file.exists())
        return;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions current = file.permissions();
    if (current & others)
        file.setPermissions(current & ~others);
}

// Copies `from` into the new file `to`, readable by the owner alone.
// Refuses to touch `to` when it already exists.
void copyPrivately(QString const& from, QString const& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return;
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile))
        return;
    if (target.write(source.readAll()) < 0 || !target.flush()) {
        target.close();
        target.remove();
    }
}

// Creates `path` empty and owner-only, unless it exists.
void createPrivately(QString const& path)
{
    QFile empty(path);
    if (empty.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile))
        empty.close();
}

// The user's settings survive installation updates: vaki.ini is seeded once
// and never overwritten. Without an installed copy an empty, private file
// stands in, so that the first setting written is not readable by others;
// being empty it holds nothing of the user's, and the installed copy still
// seeds it at a later start.
void seedSettings(QString const& systemDir, QString const& folder)
{
    const QString userIni = folder + "/vaki.ini";
    const QFileInfo user(userIni);
    const bool unseeded = !user.exists() || (user.isFile() && user.size() == 0);
    if (unseeded) {
        const QString systemIni = systemDir + "/vaki.ini";
        if (QFileInfo::exists(systemIni)) {
            if (user.exists())
                QFile::remove(userIni);
            copyPrivately(systemIni, userIni);
        }
        createPrivately(userIni);
    }
    keepPrivate(userIni);
}

// Modification time in nanoseconds, read straight from the file system (no
// time-zone conversion needed to compare two of them); empty when missing.
std::optional<long long> modifiedAt(QString const& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Replaces the user's copy when the installation has a newer file; a missing
// copy is older than any system file, a missing system file replaces nothing.
void refreshCopy(QString const& systemDir, QString const& folder, QString const& name)
{
    // The list of authorities an administrator imported comes before the
    // shipped one, which a package upgrade may replace.
    const QString sourceDir =
        name == QLatin1String("caCertsList")
            ? QFile::decodeName(
                  adminlist::caListFolder(QFile::encodeName(systemDir).toStdString()).c_str())
            : systemDir;
    const QString systemPath = sourceDir + "/" + name;
    const QString userPath = folder + "/" + name;
    const std::optional<long long> system = modifiedAt(systemPath);
    if (!system)
        return;
    const std::optional<long long> user = modifiedAt(userPath);
    if (user && *user >= *system)
        return;
    QFile::remove(userPath);
    QFile::copy(systemPath, userPath);
}

} // namespace

void duraruvo::updateVakiDir(QString const& folder)
{
    if (!QDir(folder).exists() && !QDir().mkdir(folder, ownerOnlyFolder))
        throw Exception(Exception::TEMP_FILE_ACCESS_ERROR, QString());

    const QString systemDir = paths.dataDir();
    kvSetSystemSettings(systemDir + "/vaki.ini");
    seedSettings(systemDir, folder);
    for (char const* name : {"atr.ini", "caCertsList", "guida.pdf", "LicenzaVaKi.pdf"})
        refreshCopy(systemDir, folder, QString::fromLatin1(name));
    keepPrivate(folder + "/kvcrypto.log");
}
