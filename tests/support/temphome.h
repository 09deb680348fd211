// A fresh, empty HOME for one test, removed afterwards. QDir::homePath()
// reads $HOME on each call, so the system under test sees it at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir.path(); }
    QString vakiFolder() const { return dir.path() + "/.vaki"; }
    // Contents of ~/.vaki/kvcrypto.log, empty when it does not exist.
    QByteArray log() const;

private:
    QTemporaryDir dir;
    QByteArray previousHome;
};
