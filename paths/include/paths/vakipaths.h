// Where the program's files lie: the user's own folder with the settings and
// the ATR table it holds, and the installed data folder that it is refreshed
// from. The main window's start-up builds one and hands it to every window
// and dialog it opens; a test builds one over a folder of its own.
#pragma once

#include <QString>

class VakiPaths
{
public:
    // Nothing set: every path is empty.
    VakiPaths() = default;

    // The user's folder `userFolder`, with vaki.ini and atr.ini inside it,
    // over the installed data folder `dataDir`.
    VakiPaths(QString const& userFolder, QString const& dataDir);

    // The user's folder of the home directory `home` ("<home>/.vaki").
    static VakiPaths ofHome(QString const& home, QString const& dataDir);

    // What the start-up left in the process-wide values of paths/globals.h,
    // each taken as it stands, with the data folder of vakiDataDir(). For the
    // callers that are handed no value of their own.
    static VakiPaths fromGlobals();

    QString const& userFolder() const { return folder; }
    QString const& settingsFile() const { return settings; } // vaki.ini
    QString const& atrTable() const { return atr; }          // the user's atr.ini
    QString const& dataDir() const { return installed; }

    // `name` inside the installed data folder.
    QString installedFile(QString const& name) const;

private:
    QString folder;
    QString settings;
    QString atr;
    QString installed;
};
