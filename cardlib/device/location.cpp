#include "cardlib/device/location.h"

#include <QFile>
#include <QFileInfo>

#include "cardlib/kvP11.h"
#include "cardlib/storedreader.h"

namespace kv::device {

bool isToken(const QByteArray& reader)
{
    return reader == kTokenReader;
}

QByteArray storedReaderBytes(const QString& path)
{
    // getReader already ends the name at its first NUL: every character left
    // is one Latin-1 byte.
    return getReader(path).toLatin1();
}

QString atrTable(const QString& userFolder, const QString& installedFolder)
{
    const QString user = userFolder + QStringLiteral("/atr.ini");
    if (QFileInfo::exists(user))
        return user;
    return installedFolder + QStringLiteral("/atr.ini");
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace kv::device
