#include "app/application.h"

#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QObject>

#include "app/applicationstyle.h"
#include "app/duraruvo.h"
#include "app/exception.h"
#include "app/qttranslation.h"

void prepareApplication()
{
    // Qt 6 has no Cleanlooks; Fusion is its closest cross-desktop successor.
    // The application takes the style over.
    QApplication::setStyle(new ApplicationStyle);
    // Without the catalogue Qt's own texts stay in English; the program still
    // works, so a missing one is not an error.
    installQtTranslation();
}

namespace {

void showStartupFailure(QString const& text)
{
    QMessageBox::critical(nullptr, QObject::tr("Vaki Util"), text, QMessageBox::Ok);
}

} // namespace

int runMainWindow()
{
    // Declared outside the guard so the box is shown before the window goes.
    std::unique_ptr<duraruvo> window;
    try {
        window = std::make_unique<duraruvo>();
        window->show();
        return QApplication::exec();
    } catch (Exception const& e) {
        showStartupFailure(e.getMessage());
    } catch (...) {
        showStartupFailure(QObject::tr("Errore generico nell'esecuzione dell'applicazione"));
    }
    return -1;
}
