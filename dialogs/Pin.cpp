#include "dialogs/Pin.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSettings>

#include "dialogs/Button.h"
#include "resources/resourceimage.h"

namespace {

const QColor kDigitColour(150, 205, 205);
const QColor kEditColour(225, 185, 135);
const QColor kCommandColour(223, 223, 223);

// Relative to the Windows group that both settings methods open first; the full key is
// Windows/vakipin_pos.
const char kPositionKey[] = "vakipin_pos";

QHBoxLayout* fixedRow()
{
    auto* row = new QHBoxLayout;
    row->setSizeConstraint(QLayout::SetFixedSize);
    return row;
}

} // namespace

Pin::Pin(QWidget* parent) : Pin(parent, VakiPaths::fromGlobals()) {}

Pin::Pin(QWidget* parent, VakiPaths const& paths) : QDialog(parent), paths(paths)
{
    display = new QLineEdit(QString());
    display->setObjectName(QStringLiteral("display"));
    display->setReadOnly(false);
    display->setAlignment(Qt::AlignLeft);
    display->setMaxLength(8);
    display->setInputMask(QStringLiteral("99999999"));
    display->setEchoMode(QLineEdit::Password);
    display->installEventFilter(this);

    auto* label = new QLabel(tr("PIN:"));
    label->setBuddy(display);

    QFont font = display->font();
    font.setPointSize(font.pointSize() + 1);
    display->setFont(font);

    for (int digit = 0; digit < 10; ++digit) {
        digitButtons[digit] =
            createButton(QString::number(digit), kDigitColour, SLOT(digitClicked()));
        digitButtons[digit]->setObjectName(QStringLiteral("digit%1").arg(digit));
    }
    backspaceButton = createButton(tr("Indietro"), kEditColour, SLOT(backspaceClicked()));
    clearButton = createButton(tr("Cancella"), kEditColour, SLOT(clear()));
    okButton = createButton(tr("&OK"), kCommandColour, SLOT(okClicked()));
    cancelButton = createButton(tr("&Annulla"), kCommandColour, SLOT(rejectClicked()));
    backspaceButton->setObjectName(QStringLiteral("backspaceButton"));
    clearButton->setObjectName(QStringLiteral("clearButton"));
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    for (Button* command : {backspaceButton, clearButton, okButton, cancelButton})
        command->setFont(font);

    auto* mainLayout = new QGridLayout;
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);

    QHBoxLayout* pinRow = fixedRow();
    pinRow->addWidget(label);
    pinRow->addWidget(display);
    mainLayout->addLayout(pinRow, 0, 0);

    QHBoxLayout* editRow = fixedRow();
    editRow->addWidget(backspaceButton);
    editRow->addWidget(clearButton);
    editRow->addStretch();
    mainLayout->addLayout(editRow, 1, 0);

    // Calculator order: 7 8 9 on top, 1 2 3 at the bottom.
    auto* digits = new QGridLayout;
    for (int digit = 1; digit < 10; ++digit)
        digits->addWidget(digitButtons[digit], (9 - digit) / 3 + 2, (digit - 1) % 3);
    mainLayout->addLayout(digits, 2, 0);

    QHBoxLayout* zeroRow = fixedRow();
    zeroRow->addWidget(digitButtons[0]);
    zeroRow->addStretch();
    mainLayout->addLayout(zeroRow, 4, 0);

    QHBoxLayout* commandRow = fixedRow();
    commandRow->addWidget(okButton);
    commandRow->addWidget(cancelButton);
    mainLayout->addLayout(commandRow, 5, 0);

    setLayout(mainLayout);
    setWindowTitle(tr("PIN Dispositivo di Firma"));
    setWindowModality(Qt::WindowModal);
    // The product icon: the keypad has no picture of its own.
    setWindowIcon(resourceIcon(QStringLiteral(":/images/duraruvo.png")));

    readSettings();
}

Pin::~Pin()
{
    // The digits do not outlive the keypad in its own field.
    display->clear();
}

// The member argument is a SLOT() string matched by name at run time: a misspelt slot still
// compiles and leaves the button without effect. The button has no parent until setLayout gives it
// one.
Button* Pin::createButton(QString const& text, QColor const& color, char const* member)
{
    auto* button = new Button(text, color);
    connect(button, SIGNAL(clicked()), this, member);
    return button;
}

void Pin::digitClicked()
{
    // The ten digit buttons share this slot, and sender() tells which was clicked; it is null when
    // the slot is called directly.
    auto* clicked = qobject_cast<Button*>(sender());
    if (clicked == nullptr)
        return;
    const int digit = clicked->text().toInt();
    // The mask drops a ninth digit: 12345678 followed by 9 stays 12345678.
    display->setText(display->text() + QString::number(digit));
}

void Pin::backspaceClicked()
{
    QString text = display->text();
    // Removes the last digit; on an empty text chop does nothing.
    text.chop(1);
    display->setText(text);
}

void Pin::clear()
{
    display->setText(QString());
}

void Pin::okClicked()
{
    // text() leaves out the unfilled mask positions, so the size is the number of digits entered.
    // 1234 is refused, while five to eight digits pass. After a refusal the dialog stays open with
    // its digits.
    if (display->text().size() > 4) {
        enteredPin = display->text();
        // done() sends no close event, so the position has to be saved before it, here and in
        // rejectClicked.
        writeSettings();
        done(1);
        return;
    }
    QMessageBox::warning(this, tr("PIN SmartCard"),
                         tr("Il PIN deve essere composto da almeno 5 cifre"), QMessageBox::Ok);
}

void Pin::rejectClicked()
{
    enteredPin = QString();
    writeSettings();
    done(0);
}

bool Pin::eventFilter(QObject* object, QEvent* event)
{
    if (object != display)
        return QDialog::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // buttons() gives the state after the event: releasing the left button no longer includes
        // it, so the release takes the else branch and restores the normal colours.
        if (mouse->buttons() & Qt::LeftButton) {
            // Held down: the field shows inverted, and the caret stays put.
            QPalette inverted = palette();
            inverted.setColor(QPalette::Base, display->palette().color(QPalette::Text));
            inverted.setColor(QPalette::Text, display->palette().color(QPalette::Base));
            display->setPalette(inverted);
        } else {
            display->setPalette(palette());
        }
        // Returning true keeps the event from the line edit, so the mouse can neither move the
        // caret nor select digits.
        return true;
    }
    case QEvent::ContextMenu:
        // Swallowed as well, so the field's own menu does not open; the colours return to normal
        // in case a press had inverted them.
        display->setPalette(palette());
        return true;
    default:
        return QDialog::eventFilter(object, event);
    }
}

// Receives the keys the focused child did not use; digits typed into the display are handled
// there.
void Pin::keyPressEvent(QKeyEvent* event)
{
    // Return and keypad Enter confirm; nothing else reaches the dialog, so
    // Escape does not close the keypad.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        okClicked();
}

void Pin::closeEvent(QCloseEvent* event)
{
    // The base handler, which would call reject(), is bypassed: the window control just saves the
    // position and closes.
    writeSettings();
    event->accept();
}

void Pin::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Windows"));
    move(settings.value(QLatin1String(kPositionKey), QPoint(200, 200)).toPoint());
}

void Pin::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Windows"));
    settings.setValue(QLatin1String(kPositionKey), pos());
}
