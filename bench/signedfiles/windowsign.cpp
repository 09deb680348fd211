// The "Firma e verifica" window signing one file into its attached form, as
// its user sees it: the form question, the keypad and the summary answered
// at once; prints the time from "Firma..." to the summary (the file signed,
// the session closed) and the GUI thread's longest stall meanwhile, the
// worst lateness of a 5 ms timer.
//
//   bench_windowsign USER_FOLDER FILE < PIN
//
// Output, one line: "elapsed_ms=N stall_ms=N signed=0|1".
#include <cstdio>
#include <iostream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <openssl/crypto.h>

#include "dialogs/Pin.h"
#include "guistall.h"
#include "signedfiles/signedfileswindow.h"

QString vakiDataDir()
{
    return QString();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: bench_windowsign CARTELLA_UTENTE FILE < PIN\n");
        return 2;
    }
    std::string pin;
    std::getline(std::cin, pin);
    const QString file = QString::fromLocal8Bit(argv[2]);
    SignedFilesWindow window(VakiPaths(QString::fromLocal8Bit(argv[1]), QString()));
    window.show();
    QApplication::processEvents();

    GuiStall stall;

    QElapsedTimer clock;
    qint64 elapsed = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property("answered").toBool())
            return;
        modal->setProperty("answered", true);
        if (auto* keypad = qobject_cast<Pin*>(modal)) {
            keypad->findChild<QLineEdit*>("display")->setText(QString::fromStdString(pin));
            OPENSSL_cleanse(pin.data(), pin.size());
            keypad->findChild<QAbstractButton*>("okButton")->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == "Busta .p7m") {
                    button->click();
                    return;
                }
            elapsed = clock.elapsed(); // the summary
            stall.stop();
            box->buttons().first()->click();
        }
    });
    QObject::connect(&window, &SignedFilesWindow::signingDone, [&] {
        std::printf("elapsed_ms=%lld stall_ms=%lld signed=%d\n", static_cast<long long>(elapsed),
                    static_cast<long long>(stall.longestMs()),
                    QFileInfo::exists(file + ".p7m") ? 1 : 0);
        std::fflush(stdout);
        QApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        answer.start(1);
        stall.start();
        clock.start();
        window.signFiles({file});
    });
    return QApplication::exec();
}
