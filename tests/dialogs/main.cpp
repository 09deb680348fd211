// The device dialogs' tests, one QtTest class per topic, in one program.
#include <QApplication>
#include <QTemporaryDir>

#include "app/application.h"
#include "app/globals.h"

int runKeypadTests(int argc, char** argv);
int runEntryCheckTests(int argc, char** argv);
int runDevicePathTests(int argc, char** argv);
int runPinStateTests(int argc, char** argv);
int runFaultSweepTests(int argc, char** argv);
int runGeometryTests(int argc, char** argv);
int runSecretWipeTests(int argc, char** argv);

namespace {
QString dataDir;
}

// The system-wide data folder of the main window's start-up: the shipped
// files, copied into a folder of this run.
QString vakiDataDir()
{
    return dataDir;
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    prepareApplication();
    QTemporaryDir data;
    for (const char* file : {"vaki.ini", "atr.ini", "caCertsList", "pwdkey.ini"})
        QFile::copy(QString(VAKI_SOURCE_DIR "/data/") + file, data.filePath(file));
    dataDir = data.path();

    // VAKI_DIALOG_TESTS=<n> runs only the n-th class (from 1), for a quick
    // look at one topic.
    const int only = qEnvironmentVariableIntValue("VAKI_DIALOG_TESTS");
    int failures = 0;
    int index = 0;
    for (auto run : {runKeypadTests, runEntryCheckTests, runDevicePathTests, runPinStateTests,
                     runGeometryTests, runFaultSweepTests, runSecretWipeTests})
        if (++index == only || only == 0)
            failures += run(argc, argv);
    return failures;
}
