// Process-wide values of the shell, set once by the main window's start-up
// and read by every dialog.
#pragma once

#include <QFont>
#include <QString>

extern QString DuRaRuvoFolder; // per-user data folder, ~/.vaki
extern QString duraRuvoINI;    // DuRaRuvoFolder + "/vaki.ini"
extern QString ATRini;         // DuRaRuvoFolder + "/atr.ini"
extern QFont bkfont;           // font of the proxy dialog's widgets

// The system-wide data folder (vaki.ini, atr.ini, caCertsList, guida.pdf,
// LicenzaVaKi.pdf). Fixed when the program is built; the program and the
// tests each link their own definition.
QString vakiDataDir();
