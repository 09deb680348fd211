#include "paths/globals.h"

QString DuRaRuvoFolder;
QString duraRuvoINI;
QString ATRini;
