// The main window's "Mostra Certificati" command.
#include "app/duraruvo.h"

#include "dialogs/errorbox.h"
#include "dialogs/LeggiCert.h"

void duraruvo::leggiCert()
{
    try {
        LeggiCert dialog(this, paths);
        dialog.exec();
    } catch (...) {
        showCaughtError(this, tr("Vaki Util"));
    }
}
