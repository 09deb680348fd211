// The tests' own system-wide data folder: the program links app/datadir.cpp,
// a test points the window at a folder it fills itself.
#include "paths/globals.h"

QString vakiTestDataDir;

QString vakiDataDir()
{
    return vakiTestDataDir;
}
