// Documents that would run code when opened with the desktop's default
// application: the window offers to save them instead.
#pragma once

#include <QByteArray>
#include <QString>

// `name`: the document's file name; `head`: its first bytes (a script's
// "#!" or a program's header tell what the name may hide); `executable`:
// the file carried the executable bit where it came from.
bool runsCode(const QString& name, const QByteArray& head, bool executable = false);
