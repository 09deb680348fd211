/*
 * Redirects HOME to a temporary folder for the object's lifetime and restores the earlier value on
 * destruction.
 */
#include "temphome.h"

#include <QFile>

TempHome::TempHome() : previousHome(qgetenv("HOME"))
{
    qputenv("HOME", dir.path().toLocal8Bit());
}

TempHome::~TempHome()
{
    qputenv("HOME", previousHome);
}

QByteArray TempHome::log() const
{
    QFile file(vakiFolder() + "/kvcrypto.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
