// The critical box for a failure caught at the top of a user's command: the
// message of an Exception, or the generic text for anything else thrown.
#pragma once

#include <QString>

class QWidget;

// To be called inside a catch handler only (it rethrows the exception being
// handled to tell which it is). Whatever the command must undo before the box
// (the cursor, the device) is undone by the caller first.
void showCaughtError(QWidget* parent, const QString& title);

// The text of that box for the exception being handled.
QString caughtErrorText();
