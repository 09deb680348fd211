/*
 * Defines the shared paths and font; the paths are empty until the main window's constructor sets
 * them.
 */
#include "app/globals.h"

QString DuRaRuvoFolder;
QString duraRuvoINI;
QString ATRini;
QFont bkfont;
