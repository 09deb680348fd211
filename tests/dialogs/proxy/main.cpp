// What every proxy test program prepares before its class runs (see
// tests/support/classmain.cpp).
#include <QApplication>

int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QApplication app(argc, argv);
    return run(argc, argv) == 0 ? 0 : 1;
}
