/*
 * Answers modal boxes from inside their own event loop: the zero-interval timer keeps firing while
 * a box blocks its caller, and poll() then finds that box. The queue methods append to one list,
 * which poll() uses up in order, one answer for each message box or input dialog. Queue an answer
 * before the code that opens its box, since that code does not return until the box is closed.
 */
#include "messageboxrecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

MessageBoxRecorder::MessageBoxRecorder()
{
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &MessageBoxRecorder::poll);
    timer.start();
}

MessageBoxRecorder::~MessageBoxRecorder() = default;

void MessageBoxRecorder::queueAccept(const QString& item)
{
    answers.append({Answer::Accept, item, {}});
}

void MessageBoxRecorder::queueReject()
{
    answers.append({Answer::Reject, QString(), {}});
}

void MessageBoxRecorder::queuePress(const QString& buttonText)
{
    answers.append({Answer::PressText, buttonText, {}});
}

void MessageBoxRecorder::queueAcceptAfter(std::function<void()> action)
{
    answers.append({Answer::Accept, QString(), std::move(action)});
}

void MessageBoxRecorder::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == lastHandled || !modal->isVisible())
        return;

    auto* box = qobject_cast<QMessageBox*>(modal);
    auto* input = qobject_cast<QInputDialog*>(modal);
    if (box == nullptr && input == nullptr)
        return; // a dialog of the system under test; the test drives it
    // Set before the probe, the action or the click runs: if one of them spins the event loop,
    // poll() is entered again and must not answer the same box twice.
    lastHandled = modal;

    // Taken only after the type check, so other dialogs use up no answer. With an empty queue the
    // default applies: Accept with no text.
    const Answer answer = answers.isEmpty() ? Answer{} : answers.takeFirst();
    RecordedBox record;
    record.waitCursor = QApplication::overrideCursor() != nullptr;
    record.hasParent = modal->parentWidget() != nullptr;
    if (stateProbe)
        record.state = stateProbe();
    if (box != nullptr) {
        record.kind = "QMessageBox";
        record.icon = box->icon();
        record.title = box->windowTitle();
        record.text = box->text();
        for (QAbstractButton* b : box->findChild<QDialogButtonBox*>()->buttons())
            record.buttons << b->text();
        if (box->defaultButton() != nullptr)
            record.defaultButton = box->defaultButton()->text();
        // Stored before answering, so the queued action can already see this box in boxes().
        recorded.append(record);
        if (answer.before)
            answer.before();

        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            const auto role = box->buttonRole(b);
            if (answer.action == Answer::PressText && b->text() == answer.text)
                target = b;
            else if (answer.action == Answer::Accept && target == nullptr &&
                     (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole))
                target = b;
            else if (answer.action == Answer::Reject && target == nullptr &&
                     (role == QMessageBox::RejectRole || role == QMessageBox::NoRole))
                target = b;
        }
        // No button matched: press the first one. For example, queueReject() on a box with only OK
        // finds no reject or no role, so OK is clicked.
        if (target == nullptr && !box->buttons().isEmpty())
            target = box->buttons().first();
        if (target != nullptr)
            target->click();
        else
            box->close();
        return;
    }

    record.kind = "QInputDialog";
    record.title = input->windowTitle();
    record.text = input->labelText();
    record.items = input->comboBoxItems();
    record.selectedItem = input->textValue();
    recorded.append(record);
    if (answer.action == Answer::Reject) {
        input->reject();
        return;
    }
    // PressText also ends here, its text becoming the dialog's value.
    if (!answer.text.isEmpty())
        input->setTextValue(answer.text);
    input->accept();
}
