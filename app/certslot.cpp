// The main window's "Mostra Certificati" command.
#include "app/duraruvo.h"

#include "dialogs/LeggiCert.h"
#include "dialogs/errorbox.h"

void duraruvo::leggiCert()
{
    try {
        LeggiCert dialog(this, paths);
        dialog.exec();
    } catch (...) {
        showCaughtError(this, tr("Vaki Util"));
    }
}
