#include "paths/vakipaths.h"

#include "paths/globals.h"

VakiPaths::VakiPaths(QString const& userFolder, QString const& dataDir)
    : folder(userFolder),
      settings(userFolder + "/vaki.ini"),
      atr(userFolder + "/atr.ini"),
      installed(dataDir)
{}

VakiPaths VakiPaths::ofHome(QString const& home, QString const& dataDir)
{
    return VakiPaths(QString("%1/.vaki").arg(home), dataDir);
}

VakiPaths VakiPaths::fromGlobals()
{
    // Each taken apart: a caller that set one of them alone gets that one.
    VakiPaths paths;
    paths.folder = DuRaRuvoFolder;
    paths.settings = duraRuvoINI;
    paths.atr = ATRini;
    paths.installed = vakiDataDir();
    return paths;
}

QString VakiPaths::installedFile(QString const& name) const
{
    return installed + "/" + name;
}
