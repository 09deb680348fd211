/*
 * Fixes the system-wide data folder at build time, through VAKI_DATA_DIR.
 */
#include "paths/globals.h"

QString vakiDataDir()
{
    return QStringLiteral(VAKI_DATA_DIR);
}
