// A folder of the user's own (mode 0700) for the documents taken out of
// signed files: each file in it is 0600, and the whole folder goes when its
// owner does, or when the program is ended by SIGTERM, SIGINT or SIGHUP.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "signing/signalcleanup.h"

class PrivateFolder
{
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool valid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    // A fresh subfolder for one document, so that it keeps its own name;
    // empty on failure.
    QString newSubfolder();

private:
    QTemporaryDir dir;
    // Disarmed before the folder goes (members go in reverse order).
    kv::sign::RemovalOnSignal removal;
    int subfolders = 0;
};
