#include "signedfiles/privatefolder.h"

#include <QDir>
#include <QFile>

PrivateFolder::PrivateFolder() : dir(QDir::tempPath() + QStringLiteral("/vakiutil-XXXXXX"))
{
    // QTemporaryDir makes it 0700 already; said again so that it holds
    // whatever the umask.
    if (dir.isValid()) {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One slot for the whole folder: the documents and inner envelopes
        // in it come and go without arming each.
        removal.armTree(QFile::encodeName(dir.path()).toStdString());
    }
}

PrivateFolder::~PrivateFolder()
{
    // Gone first, disarmed after: a signal in between finds nothing.
    dir.remove();
    removal.disarm();
}

QString PrivateFolder::newSubfolder()
{
    const QString sub = QStringLiteral("%1/%2").arg(dir.path()).arg(++subfolders);
    if (!QDir().mkdir(sub))
        return QString();
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return sub;
}
