// Widgets the PIN dialogs share: the masked eight-digit field and the push
// buttons of their button boxes.
#pragma once

#include <initializer_list>
#include <utility>

#include <QString>

class QGridLayout;
class QLineEdit;
class QPushButton;

// Password echo, at most 8 characters, digits only ("99999999"); the text it
// reports holds only the digits typed.
QLineEdit* makePinEdit(const QString& objectName);

// A push button with the resource icon `icon`, auto-default, default as asked.
QPushButton* makeDialogButton(const QString& text, const QString& icon, bool isDefault,
                              const QString& objectName);

// One row per field: its label (the field as buddy) in column 0, the field in
// column 1, in the order given.
QGridLayout* makePinFieldGrid(std::initializer_list<std::pair<QString, QLineEdit*>> rows);
