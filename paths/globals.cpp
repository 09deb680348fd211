#include "paths/globals.h"

#include "paths/vakipaths.h"

QString DuRaRuvoFolder;
QString duraRuvoINI;
QString ATRini;

// Here rather than with the rest of VakiPaths: only a program that reads the
// globals needs a vakiDataDir() of its own.
VakiPaths VakiPaths::fromGlobals()
{
    // Each as it stands: the start-up sets them one by one.
    VakiPaths paths;
    paths.folder = DuRaRuvoFolder;
    paths.settings = duraRuvoINI;
    paths.atr = ATRini;
    paths.installed = vakiDataDir();
    return paths;
}
