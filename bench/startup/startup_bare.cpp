// The older peer, kept for comparison: a bare QMainWindow program built with
// the same Qt, same style and window size, with the same first-paint probe.
#include <QApplication>
#include <QMainWindow>

#include "firstpaint.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    reportFirstMainWindowPaint();
    QApplication::setStyle("Fusion");
    QMainWindow window;
    window.setWindowTitle("Bare");
    window.resize(1050, 300);
    window.move(200, 200);
    window.show();
    return QApplication::exec();
}
