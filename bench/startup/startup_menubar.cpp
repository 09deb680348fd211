// A reference beside the peer: the bare QMainWindow plus a menu bar with one
// menu. Not a target; it shows what any window that draws text pays on top of
// the bare one (the font configuration, the default font, the menu bar's
// style icons), none of which VaKi Util can leave out.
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
