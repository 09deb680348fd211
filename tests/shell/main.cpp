// The shell's tests, one QtTest class per topic, in one program.
#include <QApplication>

#include "app/application.h"

int runErrorsTest(int argc, char** argv);
int runStartupTest(int argc, char** argv);
int runMainWindowTest(int argc, char** argv);
int runHelpTest(int argc, char** argv);
int runStyleTest(int argc, char** argv);
int runQtTextsTest(int argc, char** argv);

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    prepareApplication();
    int failures = 0;
    // The classes run one after another with the same arguments, and a failing class does not stop
    // the loop. The sum is the exit status, so it is zero when each returns zero.
    for (auto run : {runErrorsTest, runStartupTest, runMainWindowTest, runHelpTest, runStyleTest,
                     runQtTextsTest})
        failures += run(argc, argv);
    return failures;
}
