// The "Firma e verifica" window verifying one file, as its user waits for
// it: prints the time from the opening to the rows, the resident memory
// before the opening (the idle window) and at its peak, and the GUI thread's
// longest stall meanwhile, measured as the worst lateness of a 5 ms timer.
//
//   bench_windowverify USER_FOLDER SIGNED_FILE
//
// Output, one line: "elapsed_ms=N idle_kb=N peak_kb=N stall_ms=N rows=N".
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>

#include "guistall.h"
#include "signedfiles/signedfileswindow.h"

namespace {

long statusKb(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

QString vakiDataDir()
{
    return QString();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: bench_windowverify CARTELLA_UTENTE FILE_FIRMATO\n");
        return 2;
    }
    SignedFilesWindow window(VakiPaths(QString::fromLocal8Bit(argv[1]), QString()));
    window.show();
    QApplication::processEvents();
    const long idle = statusKb("VmRSS:");

    GuiStall stall;

    QElapsedTimer clock;
    QObject::connect(&window, &SignedFilesWindow::fileDone, [&] {
        const qint64 elapsed = clock.elapsed();
        stall.stop();
        auto* tree = window.findChild<QTreeWidget*>("signersTree");
        std::printf("elapsed_ms=%lld idle_kb=%ld peak_kb=%ld stall_ms=%lld rows=%d\n",
                    static_cast<long long>(elapsed), idle, statusKb("VmHWM:"),
                    static_cast<long long>(stall.longestMs()),
                    tree != nullptr && tree->topLevelItemCount() > 0
                        ? tree->topLevelItem(0)->childCount()
                        : 0);
        std::fflush(stdout);
        QApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        stall.start();
        clock.start();
        window.openFiles({QString::fromLocal8Bit(argv[2])});
    });
    return QApplication::exec();
}
