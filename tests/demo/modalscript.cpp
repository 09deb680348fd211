#include "tests/demo/modalscript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr qint64 kStallLimitMs = 60000;

// Clicks once this poll has returned: a click that opens the next window runs
// that window's event loop, in which this script's timer must fire again, and
// Qt does not fire a timer again while its own timeout is being handled.
void clickLater(QAbstractButton* button)
{
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

} // namespace

ModalScript::ModalScript()
{
    stalled.start();
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &ModalScript::poll);
    timer.start();
}

ModalScript::~ModalScript() = default;

QString describeWindow(QWidget* window)
{
    if (auto* box = qobject_cast<QMessageBox*>(window))
        return box->windowTitle() + ": " + box->text();
    return QString::fromLatin1(window->metaObject()->className()) + ": " + window->windowTitle();
}

void ModalScript::poll()
{
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || !window->isVisible()) {
        stalled.restart();
        return;
    }
    // A window that no step takes within the limit (the device never
    // answers, or the step waits for the wrong window) is closed, so that a
    // failing run ends.
    const bool stuck = stalled.hasExpired(kStallLimitMs);
    // The window acted on is gone once its pointer is cleared; a new window
    // may then take its address and is still new.
    if (handled && window == handledAddress && !stuck)
        return;

    if (steps.isEmpty() || stuck) {
        unexpected.append((stuck ? QStringLiteral("(no step took it) ") : QString()) +
                          describeWindow(window));
        stalled.restart();
        if (qobject_cast<QMessageBox*>(window))
            boxes.append(describeWindow(window));
        handled = window;
        handledAddress = window;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
        return;
    }
    // The step is taken off and the window marked before the step acts.
    const Step step = steps.takeFirst();
    const QPointer<QWidget> previous = handled;
    QWidget* const previousAddress = handledAddress;
    handled = window;
    handledAddress = window;
    // Recorded before the step acts: pressing the button destroys the box.
    const QString description = describeWindow(window);
    const bool isBox = qobject_cast<QMessageBox*>(window) != nullptr;
    if (isBox)
        boxes.append(description);
    if (step(window))
        stalled.restart();
    else {
        if (isBox)
            boxes.removeLast();
        steps.prepend(step);
        handled = previous;
        handledAddress = previousAddress;
    }
}

void ModalScript::shoot(QWidget* window)
{
    if (beforeStep)
        beforeStep(window);
}

void ModalScript::answerBox()
{
    add([this](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr)
            return false;
        const QList<QAbstractButton*> buttons = box->buttons();
        for (QAbstractButton* button : buttons) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            // A box with a single button (Ok, or Close) is answered by it.
            if (buttons.size() == 1 || role == QMessageBox::AcceptRole ||
                role == QMessageBox::YesRole) {
                shoot(box);
                clickLater(button);
                return true;
            }
        }
        return false;
    });
}

void ModalScript::typePin(const QString& pin)
{
    add([this, pin](QWidget* window) {
        if (QString::fromLatin1(window->metaObject()->className()) != "Pin")
            return false;
        for (const QChar digit : pin) {
            auto* key = window->findChild<QAbstractButton*>(QStringLiteral("digit") + digit);
            if (key == nullptr)
                return false;
            key->click();
        }
        auto* ok = window->findChild<QAbstractButton*>(QStringLiteral("okButton"));
        if (ok == nullptr)
            return false;
        shoot(window);
        clickLater(ok);
        return true;
    });
}

void ModalScript::fillAndPress(const QMap<QString, QString>& fields, const QString& button)
{
    add([this, fields, button](QWidget* window) {
        auto* press = window->findChild<QAbstractButton*>(button);
        if (press == nullptr || !press->isEnabled())
            return false;
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            auto* edit = window->findChild<QLineEdit*>(field.key());
            if (edit == nullptr)
                return false;
            edit->clear();
            QTest::keyClicks(edit, field.value());
        }
        shoot(window);
        clickLater(press);
        return true;
    });
}

void ModalScript::chooseItem(const QString& item)
{
    add([this, item](QWidget* window) {
        auto* question = qobject_cast<QInputDialog*>(window);
        if (question == nullptr)
            return false;
        question->setTextValue(item);
        shoot(question);
        QTimer::singleShot(0, question, &QDialog::accept);
        return true;
    });
}
