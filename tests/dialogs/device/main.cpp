// What every device dialog test program prepares before its class runs (see
// tests/support/classmain.cpp): the application as the program prepares it,
// and the system-wide data folder of the main window's start-up.
#include <QApplication>
#include <QTemporaryDir>

#include "app/application.h"
#include "paths/globals.h"

namespace {
QString dataDir;
}

// The system-wide data folder of the main window's start-up: the shipped
// files, copied into a folder of this run.
QString vakiDataDir()
{
    return dataDir;
}

int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QApplication app(argc, argv);
    prepareApplication();
    QTemporaryDir data;
    for (const char* file : {"vaki.ini", "atr.ini", "caCertsList", "pwdkey.ini"})
        QFile::copy(QString(VAKI_SOURCE_DIR "/data/") + file, data.filePath(file));
    dataDir = data.path();
    return run(argc, argv) == 0 ? 0 : 1;
}
