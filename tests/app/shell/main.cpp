// What every shell test program prepares before its class runs (see
// tests/support/classmain.cpp): the application as the program prepares it.
#include <QApplication>

#include "app/application.h"

int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QApplication app(argc, argv);
    prepareApplication();
    return run(argc, argv) == 0 ? 0 : 1;
}
