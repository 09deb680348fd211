// The peer: a bare QMainWindow with a menu bar of one menu, built with the
// same Qt, same style and window size, with the same first-paint probe. Any
// window that draws text pays what it pays on top of the bare window (the
// font configuration, the default font, the menu bar), none of which VaKi
// Util can leave out.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "firstpaint.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    reportFirstMainWindowPaint();
    QApplication::setStyle("Fusion");
    QMainWindow window;
    window.setWindowTitle("Bare");
    window.menuBar()->addMenu("&File");
    window.resize(1050, 300);
    window.move(200, 200);
    window.show();
    return QApplication::exec();
}
