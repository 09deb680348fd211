#include "dialogs/pinwidgets.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/resourceimage.h"

QLineEdit* makePinEdit(const QString& objectName)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(8);
    edit->setInputMask(QStringLiteral("99999999"));
    return edit;
}

QPushButton* makeDialogButton(const QString& text, const QString& icon, bool isDefault,
                              const QString& objectName)
{
    auto* button = new QPushButton(resourceIcon(icon), text);
    button->setObjectName(objectName);
    button->setAutoDefault(true);
    button->setDefault(isDefault);
    return button;
}
