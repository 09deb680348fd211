// How a failure, or any end of a command, reaches the user: as a Notice
// value (icon, text, button), shown by report() over the command's window
// and under its title. A command's steps return Notices; an Exception is
// thrown only where it crosses from one layer into another, and the handler
// at the top of the command turns it into its Notice (showCaughtError).
#pragma once

#include <utility>

#include <QMessageBox>
#include <QString>

#include "dialogs/exception.h"

class QWidget;

struct Notice
{
    Notice(QMessageBox::Icon icon, QString text,
           QMessageBox::StandardButton button = QMessageBox::Ok)
        : icon(icon), text(std::move(text)), button(button)
    {}

    QMessageBox::Icon icon = QMessageBox::Critical;
    QString text;
    QMessageBox::StandardButton button = QMessageBox::Ok;
    QString title;          // empty: the command's own
    bool ownWindow = false; // a box of its own rather than over the command's window
};

Notice critical(const QString& text);
Notice warning(const QString& text);
Notice information(const QString& text, QMessageBox::StandardButton button = QMessageBox::Ok);
// The critical box of an Exception with `code` and no detail.
Notice failure(Exception::Code code);

// The one box of the dialogs and the main window's commands: `notice` over
// `parent` (unless it asks for a window of its own), titled `title` unless
// it has a title of its own.
void report(QWidget* parent, const QString& title, const Notice& notice);

// To be called inside a catch handler only (it rethrows the exception being
// handled to tell which it is). Whatever the command must undo before the box
// (the cursor, the device) is undone by the caller first.
void showCaughtError(QWidget* parent, const QString& title);

// The text of that box for the exception being handled.
QString caughtErrorText();
