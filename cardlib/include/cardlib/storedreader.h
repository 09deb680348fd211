// The reader stored in a settings file (Settings/reader of vaki.ini): the
// one reading of it that the dialogs, the reader choice and the signer's
// tool share.
#pragma once

#include <QString>

// The stored reader of the settings file at `path`; empty when the path is
// empty, the file cannot be read or no reader is stored. The name is taken as
// Latin-1 bytes and ends at the first NUL byte, as the library's C calls would
// read it.
QString getReader(QString path);
