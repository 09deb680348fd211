// How a device command of the dialogs runs, in one place: validate, open the
// device (the token, or the card probed inside a retry box), the command's
// own checks, the PIN state told before the login, the login, the action,
// and the box that ends it. Each phase answers with nothing (go on) or with
// the Step that ends the command: its box, if any, and whether the library is
// closed before that box, after it, or left as it is. The wait cursor is up
// while the device is worked on and is restored before every box.
//
//   DeviceFlow flow(this, tr("Cambio PIN"));
//   DeviceCommand command;
//   command.reader = ...; command.atrTable = ...; command.retry = {...};
//   command.openFailed = [&](const kv::device::Opening&) { return Step{...}; };
//   command.secret = kv::device::Secret::Pin;
//   command.login = [&](DeviceFlow& flow) -> std::optional<Step> { ... };
//   command.success = Step{information(tr("...")), Close::BeforeBox};
//   if (flow.run(command) == Ran::Succeeded) accept();
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QString>

#include "cardlib/device/opening.h"
#include "cardlib/device/outcome.h"
#include "cardlib/device/session.h"
#include "dialogs/errorbox.h"

class QWidget;

// The application's wait cursor, set at most once by this owner: show() and
// restore() may be called in any order and any number of times, and the
// destructor restores what is still shown, so no path leaves the cursor
// behind.
class WaitCursor
{
public:
    WaitCursor() = default;
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void show();
    void restore();
    bool shown() const { return active; }

private:
    bool active = false;
};

namespace device {

// The command's own retry box, shown while the card does not answer: parent
// (null for a box of its own), title, text and window icon (a resource path;
// empty for none). Warning icon, "Ok" (probe again) and "Annulla" (give up,
// the default).
struct RetryBox
{
    QWidget* parent = nullptr;
    QString title;
    QString text;
    QString windowIcon;
};

// Whether the card's probes run under the wait cursor (the usual), or all
// under the normal cursor with the wait cursor back for the session (the
// activation's opening check).
enum class ProbeCursor { Wait, Normal };

// When the library is closed (kvFinalize) around the box that ends a
// command.
enum class Close {
    AfterBox,  // the box first, then the library closed
    BeforeBox, // the library closed, then the box
    Never,     // left as it is (a device that did not open)
};

// The end of a command: its box (none: it ends quietly) and the library's
// closing around it.
struct Step
{
    Step() = default;
    Step(std::optional<Notice> notice, Close close = Close::AfterBox)
        : notice(std::move(notice)), close(close)
    {}

    std::optional<Notice> notice;
    Close close = Close::AfterBox;
};

enum class Ran {
    Succeeded, // every phase went on: the success step was taken
    Failed,    // a phase ended the command with a box
    Stopped,   // ended without a box ("Annulla" in a box, a cancelled keypad)
};

class DeviceFlow;

struct DeviceCommand
{
    // Before the wait cursor and the device: the box of a command that
    // cannot start.
    std::function<std::optional<Notice>()> validate;

    QByteArray reader;
    QString atrTable;
    RetryBox retry;
    ProbeCursor probeCursor = ProbeCursor::Wait;
    // Whether the card is probed before its session is opened; a step that
    // follows a probe of its own command opens the session straight away.
    bool probe = true;

    // The end of a command whose device did not open.
    std::function<Step(const kv::device::Opening&)> openFailed;
    // Between the card's probe and its session.
    std::function<std::optional<Step>()> beforeCardSession;
    // Once the device is open, its own checks.
    std::function<std::optional<Step>(DeviceFlow&, kv::device::Opened)> check;
    // The secret whose tries are told before the login; none: nothing told.
    std::optional<kv::device::Secret> secret;
    std::function<std::optional<Step>(DeviceFlow&)> login;
    std::function<std::optional<Step>(DeviceFlow&)> act;
    Step success;
};

// One run of device commands in a dialog: the wait cursor, the library's
// session (closed when the flow goes unless a step said otherwise) and the
// boxes, parented and titled as the dialog's.
class DeviceFlow
{
public:
    DeviceFlow(QWidget* parent, QString title);
    DeviceFlow(const DeviceFlow&) = delete;
    DeviceFlow& operator=(const DeviceFlow&) = delete;

    Ran run(const DeviceCommand& command);

    // A box on the way that does not end the command; the cursor is left
    // normal.
    void tell(const Notice& notice);
    // What is true after the device refused `secret` with the failed
    // `login`: "\n\n" and the text, or empty. The flags are read at once,
    // with the session still open.
    QString afterRefusal(kv::device::Secret secret, const kv::device::Outcome& login);

    WaitCursor& cursor() { return wait; }
    kv::device::Session& session() { return library; }

private:
    Ran finish(const Step& step, Ran ran);
    kv::device::Opening open(const DeviceCommand& command, std::optional<Step>& ended);
    // The PIN state before the login: nothing, or the step that ends the
    // command ("Annulla" at the final try closes the library at once).
    std::optional<Step> checkBeforeLogin(kv::device::Secret secret);

    QWidget* parent;
    QString title;
    WaitCursor wait;
    kv::device::Session library;
};

// The stored reader of the settings file `settingsFile` into `command`; the
// box of a command that finds none set, or nothing.
std::optional<Notice> takeStoredReader(DeviceCommand& command, const QString& settingsFile);

// The PUK's step (kvLoginSO, then kvInitPin) with each secret's bytes alive
// for its own call only.
kv::device::PukStep setPinWithPuk(const QString& puk, const QString& newPin);

} // namespace device
