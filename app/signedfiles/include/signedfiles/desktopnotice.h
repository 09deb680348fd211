// A desktop notification through the session bus; nothing happens when no
// notification service runs.
#pragma once

#include <QString>

void sendDesktopNotice(const QString& title, const QString& text);
