// The main window's "Mostra Certificati" command.
#include "app/duraruvo.h"

#include <QMessageBox>

#include "app/exception.h"
#include "dialogs/LeggiCert.h"

void duraruvo::leggiCert()
{
    try {
        LeggiCert dialog(this);
        dialog.exec();
    } catch (const Exception& e) {
        QMessageBox::critical(this, tr("Vaki Util"), e.getMessage());
    } catch (...) {
        QMessageBox::critical(this, tr("Vaki Util"),
                              tr("Errore generico nell'esecuzione dell'applicazione"));
    }
}
