// What every PKCS#11 test program prepares before its class runs (see
// tests/support/classmain.cpp).
#include <QCoreApplication>

int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QCoreApplication app(argc, argv);
    return run(argc, argv) == 0 ? 0 : 1;
}
