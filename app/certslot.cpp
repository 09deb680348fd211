// The main window's "Mostra Certificati" command.
#include "app/duraruvo.h"

#include "app/errorbox.h"
#include "dialogs/LeggiCert.h"

void duraruvo::leggiCert()
{
    try {
        LeggiCert dialog(this);
        dialog.exec();
    } catch (...) {
        showCaughtError(this, tr("Vaki Util"));
    }
}
