/*
 * Builds the paths by joining text with "/" and never touches the disk, so a path may name a file
 * that does not exist.
 */
#include "paths/vakipaths.h"

// An empty `userFolder` gives "/vaki.ini" and "/atr.ini", paths at the root of the file system,
// not empty ones.
VakiPaths::VakiPaths(QString const& userFolder, QString const& dataDir)
    : folder(userFolder), settings(userFolder + "/vaki.ini"), atr(userFolder + "/atr.ini"),
      installed(dataDir)
{}

VakiPaths VakiPaths::ofHome(QString const& home, QString const& dataDir)
{
    // With `home` "/home/u" the folder is "/home/u/.vaki" and the settings file
    // "/home/u/.vaki/vaki.ini".
    return VakiPaths(QString("%1/.vaki").arg(home), dataDir);
}

QString VakiPaths::installedFile(QString const& name) const
{
    return installed + "/" + name;
}
