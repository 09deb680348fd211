#include "cardlib/storedreader.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>

QString getReader(QString path)
{
    // Opened only to learn that it can be read; QSettings reads it.
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    file.close();

    QSettings settings(path, QSettings::IniFormat);
    QByteArray value =
        settings.value(QStringLiteral("Settings/reader"), QString()).toString().toLatin1();
    const int nul = value.indexOf('\0');
    if (nul >= 0)
        value.truncate(nul);
    return QString::fromLatin1(value);
}
