// The look of the program: Fusion, whose tool bar extension icons are only
// loaded when an extension button is first drawn.
#pragma once

#include <QIcon>
#include <QProxyStyle>

// Fusion in every respect but one: the icons of the "more items" buttons
// that the menu bar and the tool bars create whether or not they ever show
// them. Fusion reads those from PNG files, and the first PNG a program reads
// makes Qt load every image-format plugin installed to ask each whether it
// reads PNG; the window shows no such button at its usual size, so it paid
// that at every start for nothing. Here those icons are the very same Fusion
// icons, fetched the first time one is drawn or measured.
class ApplicationStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ApplicationStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
