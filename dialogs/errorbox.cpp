#include "dialogs/errorbox.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "dialogs/exception.h"

QString caughtErrorText()
{
    try {
        throw;
    } catch (const Exception& e) {
        return e.getMessage();
    } catch (...) {
        return QCoreApplication::translate("ErrorBox",
                                           "Errore generico nell'esecuzione dell'applicazione");
    }
}

void showCaughtError(QWidget* parent, const QString& title)
{
    QMessageBox::critical(parent, title, caughtErrorText());
}
