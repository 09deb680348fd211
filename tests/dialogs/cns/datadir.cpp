// The system-wide data folder of the main window's start-up: the shipped one.
#include "paths/globals.h"

QString vakiDataDir()
{
    return QStringLiteral(VAKI_SOURCE_DIR "/data");
}
