#include "signedfiles/privatefolder.h"

#include <QDir>
#include <QFile>

namespace {

void armFor(std::vector<std::unique_ptr<kv::sign::RemovalOnSignal>>& armed, const QString& path)
{
    auto removal = std::make_unique<kv::sign::RemovalOnSignal>();
    // When no slot is free the name still goes with the window.
    if (removal->arm(QFile::encodeName(path).toStdString()))
        armed.push_back(std::move(removal));
}

} // namespace

PrivateFolder::PrivateFolder() : dir(QDir::tempPath() + QStringLiteral("/vakiutil-XXXXXX"))
{
    // QTemporaryDir makes it 0700 already; said again so that it holds
    // whatever the umask.
    if (dir.isValid()) {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        armFor(armed, dir.path());
    }
}

PrivateFolder::~PrivateFolder()
{
    armed.clear();
}

QString PrivateFolder::newSubfolder()
{
    const QString sub = QStringLiteral("%1/%2").arg(dir.path()).arg(++subfolders);
    if (!QDir().mkdir(sub))
        return QString();
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    armFor(armed, sub);
    return sub;
}

void PrivateFolder::track(const QString& file)
{
    armFor(armed, file);
}
