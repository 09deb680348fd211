// The verification report as a PDF whose text can be extracted: offices
// archive it beside the signed file.
#pragma once

#include <QString>

#include "signedfiles/layers.h"

// `trustList`: the status line naming the trusted list used.
bool writePdfReport(const QString& path, const LayeredResult& file, const QString& trustList);
