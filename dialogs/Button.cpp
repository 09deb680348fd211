/*
 * Tool button with a caller-chosen face colour, whose size hint is at least as wide as it is high.
 */
#include "dialogs/Button.h"

#include <QPalette>

Button::Button(QString const& text, QColor const& color, QWidget* parent) : QToolButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setText(text);
    QPalette face = palette();
    face.setBrush(QPalette::All, QPalette::Button, QBrush(color, Qt::SolidPattern));
    setPalette(face);
}

QSize Button::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    size.rheight() += 10;
    // The padding comes first: a hint of 20 by 22 becomes 32 by 32.
    size.rwidth() = qMax(size.width(), size.height());
    return size;
}
