// Drives the modal windows that one command of the main window opens, in the
// order a user meets them: each expected window gets one step (answer a box,
// type a PIN on the keypad, fill a PIN dialog and confirm). Windows nobody
// expected are recorded and closed, so a run never hangs on them.
//
//   ModalScript script;
//   script.answerBox();               // "Dispositivo di firma valido ..."
//   script.typePin("12345678");       // the keypad
//   script.answerBox();               // "PIN corretto"
//   window.findChild<QAction*>("verificaAct")->trigger();
//   QVERIFY(script.finished());
//
// One script at a time: a script answers every window while it lives.
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

class ModalScript : public QObject
{
    Q_OBJECT
public:
    // Acts on the window; false while the window is not ready yet (a dialog
    // still reading the device), to be asked again.
    using Step = std::function<bool(QWidget*)>;

    ModalScript();
    ~ModalScript() override;

    void add(Step step) { steps.append(std::move(step)); }
    // A message box: pressed on its accepting button (Ok, Close, Yes).
    void answerBox();
    // The PIN keypad: the digits clicked on its keys, then its OK key.
    void typePin(const QString& pin);
    // A dialog with PIN fields: once `button` is enabled, each field (by
    // object name) gets its digits typed, then `button` is clicked.
    void fillAndPress(const QMap<QString, QString>& fields, const QString& button = "okButton");

    // A question with a list (the reader choice): `item` chosen, confirmed.
    void chooseItem(const QString& item);

    // Called with each expected window once it is ready, just before its
    // step presses a button in it (the fields already filled).
    std::function<void(QWidget*)> beforeStep;

    bool finished() const { return steps.isEmpty() && unexpected.isEmpty(); }
    // "Title: text" of every message box met, expected or not, in order.
    QStringList boxes;
    // Windows that came when no step was left.
    QStringList unexpected;

private:
    void poll();
    void shoot(QWidget* window);

    QTimer timer;
    QElapsedTimer stalled;
    QList<Step> steps;
    QPointer<QWidget> handled;
    QWidget* handledAddress = nullptr;
};

// "Title: text" of a message box, "ClassName: title" of another window.
QString describeWindow(QWidget* window);
