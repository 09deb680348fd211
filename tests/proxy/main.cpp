/*
 * Runs the two test classes in turn under one QApplication and folds their failures into an exit
 * status of 0 or 1.
 */
#include <QApplication>
#include <QTest>

#include "tst_proxydialog.h"
#include "tst_pwdcrypt.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    {
        TestPwdCrypt test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestProxyDialog test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
