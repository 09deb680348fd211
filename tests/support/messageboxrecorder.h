// Answers modal boxes so that GUI tests never hang on them.
//
// While armed, a zero-delay timer looks at the active modal widget; each
// QMessageBox or QInputDialog that opens is recorded (icon, title, text,
// buttons or items) and answered as the test queued.
#pragma once

#include <functional>

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

struct RecordedBox
{
    QString kind; // "QMessageBox" or "QInputDialog"
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;            // message text, or the input dialog's label
    QStringList buttons;     // button texts, in layout order
    QStringList items;       // QInputDialog combo items
    QString selectedItem;    // QInputDialog preselected item when it opened
    QString defaultButton;   // text of the QMessageBox's default button, if any
    bool waitCursor = false; // an application override cursor was set
    bool hasParent = false;
    QString state; // what the state probe answered as the box opened
};

class MessageBoxRecorder : public QObject
{
    Q_OBJECT
public:
    // An answer: press the button with this standard role, or, for an input
    // dialog, pick `item` (empty = keep the preselection) and accept/cancel.
    struct Answer
    {
        enum Action { Accept, Reject, PressText } action = Accept;
        QString text;                 // button text for PressText, item for input dialogs
        std::function<void()> before; // run while the box is up, before answering
    };

    MessageBoxRecorder();
    ~MessageBoxRecorder() override;

    void queueAccept(const QString& item = QString());
    void queueReject();
    void queuePress(const QString& buttonText);
    // Runs `action` while the next box is up (for example: insert the card
    // the box asks for), then accepts the box.
    void queueAcceptAfter(std::function<void()> action);

    // Asked as each box opens, before it is answered; its answer is kept
    // with the box (for example whether the code under test still held a
    // resource when it showed the box).
    void setStateProbe(std::function<QString()> probe) { stateProbe = std::move(probe); }

    const QList<RecordedBox>& boxes() const { return recorded; }
    void clear() { recorded.clear(); }

private:
    void poll();

    QTimer timer;
    QList<Answer> answers;
    QList<RecordedBox> recorded;
    std::function<QString()> stateProbe;
    // Guarded: a later box may be created at the address of one already
    // answered and destroyed, and must still be answered.
    QPointer<QObject> lastHandled;
};
