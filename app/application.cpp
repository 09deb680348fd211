#include "app/application.h"

#include <memory>

#include <QApplication>
#include <QObject>
#include <QStringList>

#include "app/applicationstyle.h"
#include "app/duraruvo.h"
#include "app/qttranslation.h"
#include "dialogs/errorbox.h"

void prepareApplication()
{
    // Qt 6 has no Cleanlooks; Fusion is its closest cross-desktop successor.
    // The application takes the style over.
    QApplication::setStyle(new ApplicationStyle);
    // Without the catalogue Qt's own texts stay in English; the program still
    // works, so a missing one is not an error.
    installQtTranslation();
    installProgramTranslation();
}

int runMainWindow()
{
    // Declared outside the guard so the box is shown before the window goes.
    std::unique_ptr<duraruvo> window;
    try {
        window = std::make_unique<duraruvo>();
        window->show();
        // Files named on the command line ("Apri con" of the desktop) open
        // once the start-up is through.
        const QStringList files = QApplication::arguments().mid(1);
        if (!files.isEmpty())
            window->openSignedFiles(files);
        return QApplication::exec();
    } catch (...) {
        showCaughtError(nullptr, QObject::tr("Vaki Util"));
    }
    return -1;
}
