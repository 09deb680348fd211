#include "pinwidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "resources/resourceimage.h"

QLineEdit* makePinEdit(const QString& objectName)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(8);
    // Each 9 in the mask demands a digit, so hasAcceptableInput() stays false until all eight are
    // typed.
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

QGridLayout* makePinFieldGrid(std::initializer_list<std::pair<QString, QLineEdit*>> rows)
{
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& [text, field] : rows) {
        auto* label = new QLabel(text);
        // The buddy lets a mnemonic in the label's text move the focus to the field.
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    return grid;
}
