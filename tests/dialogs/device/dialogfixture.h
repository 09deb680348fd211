// What every dialog test starts from: a fresh HOME with ~/.vaki (settings
// file and ATR table of the test), a fresh SoftHSM2 store seen through the
// PKCS#11 shim, a recorder that answers every box and a driver that answers
// the PIN keypad. The device is the token "Marvok" (the shim's slot 0) or the
// virtual CNS card in "Virtual PCD 00 00", whose ATR the test's atr.ini maps
// to the shim and whose reader name describes slot 0.
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "paths/vakipaths.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "testbed/virtualcard.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

class QDialog;
class duraruvo;

// The PINs the tests use; none may ever reach the log, the settings file or a
// box.
namespace testpins {
inline const QByteArray puk = "73915824";
inline const QByteArray user = "51842736";
inline const QByteArray changed = "60372918";
inline const QByteArray wrong = "99999990";
inline const QList<QByteArray> all = {puk, user, changed, wrong};
} // namespace testpins

// The token's label in SoftHSM2.
inline const QString kTokenLabel = QStringLiteral("CNS");

// Answers the PIN keypad when it opens: types the PIN and presses "&OK", or
// presses "&Annulla" for a null answer.
class KeypadDriver : public QObject
{
    Q_OBJECT
public:
    KeypadDriver();
    void queue(const QString& pin) { answers.append(pin); }
    void queueCancel() { answers.append(QString()); }
    void clear() { answers.clear(); }
    // For the keypad's own tests, which drive it themselves.
    void stop() { timer.stop(); }
    int opened() const { return count; }

private:
    void poll();
    QTimer timer;
    QList<QString> answers;
    QPointer<QObject> lastHandled;
    int count = 0;
};

enum class Device { Token, Card };

// A PKCS#11 call as the shim made it: its name, whether the wait cursor was
// shown at that moment, and how many boxes had been shown before it.
struct ObservedCall
{
    QByteArray name;
    bool waitCursor = false;
    int boxesBefore = 0;
};

// The card library's state, as recorded with each box: "session" (a session
// is open), "module" (a module is loaded without a session) or "closed".
QString libraryState();

class DialogFixture
{
public:
    DialogFixture();
    ~DialogFixture();
    DialogFixture(const DialogFixture&) = delete;
    DialogFixture& operator=(const DialogFixture&) = delete;

    // Empty when the test bed is complete, else what is missing.
    QString missing() const;

    // The token with its PUK and, unless empty, its user PIN (else a new
    // device before its first activation).
    bool makeToken(const QByteArray& userPin = testpins::user);
    // Stores the reader of `device`; for the card, writes the ATR table (with
    // the CNS flag or not), describes slot 0 as the reader and, when asked,
    // inserts the card.
    bool use(Device device, bool cns = true, bool inserted = true);
    bool insertCard();
    void storeReader(const QString& reader);

    // What the device's PINs really are, asked with pkcs11-tool.
    bool userPinIs(const QByteArray& pin);
    bool pukIs(const QByteArray& pin);

    // The token store copied aside and put back, so that a run can start
    // again from the same PINs.
    bool snapshotTokens();
    bool restoreTokens();

    // A started main window (its start-up answered by the recorder).
    std::unique_ptr<duraruvo> startWindow();

    QByteArray log() const { return home.log(); }
    QByteArray settingsFile() const;
    // The PIN that leaked into the log, the settings file or a box; empty
    // when none did.
    QByteArray leakedPin() const;
    // The texts of the recorded boxes, in order.
    QStringList texts() const;
    // Whether the library is free: a new session on the token opens (and is
    // closed again).
    static bool libraryFree();

    // Records the shim's calls and what the test saw at each of them, from
    // now (the earlier ones forgotten) until the shim's configuration is
    // cleared; the list stays readable until the next observeCalls().
    void observeCalls();
    const QList<ObservedCall>& observedCalls() const;

    TempHome home;
    // The files of ~/.vaki under `home`, handed to every dialog the test builds.
    VakiPaths paths;
    SoftHsmToken hsm;
    ShimConfig shim;
    MessageBoxRecorder boxes;
    KeypadDriver keypad;
    std::optional<VirtualCard> card;

private:
    void writeAtrTable(bool cns);
};

// Shows the dialog and lets its opening check (if any) run: true once the
// dialog is closed or `ready` holds.
bool waitFor(QDialog& dialog, const std::function<bool()>& ready, int timeoutMs = 30000);
// Types the texts into the line edits of these object names.
void fill(QDialog& dialog, const QList<QPair<QString, QByteArray>>& fields);
// The text of a standard message-box button as the boxes show it.
QString standardText(int standardButton);
// Presses the dialog's "&Ok" button.
void pressOk(QDialog& dialog);
