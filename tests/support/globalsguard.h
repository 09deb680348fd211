// Puts the process-wide paths of paths/globals.h back as they were when a
// test set them, however the test ends: a failed QCOMPARE returns at once,
// and the next case must not start from the values this one left.
#pragma once

#include <QString>

#include "paths/globals.h"

class GlobalsGuard
{
public:
    GlobalsGuard() : folder(DuRaRuvoFolder), settings(duraRuvoINI), atr(ATRini) {}
    ~GlobalsGuard()
    {
        DuRaRuvoFolder = folder;
        duraRuvoINI = settings;
        ATRini = atr;
    }
    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;

private:
    QString folder;
    QString settings;
    QString atr;
};
