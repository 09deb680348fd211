// A key of the PIN keypad: a tool button with a coloured face, at least as
// wide as it is tall.
#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

class Button : public QToolButton
{
    Q_OBJECT

public:
    explicit Button(QString const& text, QColor const& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
};
