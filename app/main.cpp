/*
 * Shows the main window, created after the QApplication that widgets need.
 */
#include <QApplication>

#include "app/duraruvo.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    duraruvo window;
    window.show();
    return app.exec();
}
