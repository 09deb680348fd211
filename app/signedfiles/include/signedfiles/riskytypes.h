// Documents that would run code when opened with the desktop's default
// application: the window offers to save them instead.
#pragma once

#include <QByteArray>
#include <QString>

// `name`: the document's file name; `head`: its first bytes, up to
// `kRiskyHeadSize` (a script's "#!", a program's header or what the MIME
// database recognises tell what the name may hide); `executable`: the file
// carried the executable bit where it came from.
bool runsCode(const QString& name, const QByteArray& head, bool executable = false);

// How many of a document's first bytes `runsCode` looks at.
constexpr int kRiskyHeadSize = 4096;
