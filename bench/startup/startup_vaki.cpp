// VaKi Util's own start: the program's main() with the first-paint probe.
#include <QApplication>

#include "app/application.h"
#include "firstpaint.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    reportFirstMainWindowPaint();
    prepareApplication();
    return runMainWindow();
}
