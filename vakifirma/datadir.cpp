// The installation's data folder for the libraries vakifirma shares with the
// program (the key material of the stored proxy passwords). Alone in its
// file: a test or benchmark that links vakifirma's library brings its own.
#include "paths/globals.h"

QString vakiDataDir()
{
    return QStringLiteral(VAKI_DATA_DIR);
}
