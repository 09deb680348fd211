// Process-wide copies of the paths, set once by the main window's start-up
// (the folder first, the two files after it is refreshed). Kept for code that
// is handed no VakiPaths; windows and dialogs read the value they are given.
#pragma once

#include <QString>

extern QString DuRaRuvoFolder; // per-user data folder, ~/.vaki
extern QString duraRuvoINI;    // DuRaRuvoFolder + "/vaki.ini"
extern QString ATRini;         // DuRaRuvoFolder + "/atr.ini"

// The system-wide data folder (vaki.ini, atr.ini, caCertsList, guida.pdf,
// LicenzaVaKi.pdf, pwdkey.ini). Fixed when the program is built; the program
// and the tests each link their own definition.
QString vakiDataDir();
