// The verification report as a PDF whose text can be extracted: offices
// archive it beside the signed file.
#pragma once

#include <QString>

#include "signedfiles/layers.h"

// `trustList`: the status line naming the trusted list used; `sha256`: the
// signed file's digest in hexadecimal. The date printed is the file's
// verification time, not the time of writing.
bool writePdfReport(const QString& path, const LayeredResult& file, const QString& trustList,
                    const QString& sha256);

// SHA-256 of a file in hexadecimal, read as a stream; empty when it cannot
// be read.
QString sha256Of(const QString& path);
