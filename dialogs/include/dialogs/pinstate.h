// What the device says about its PIN or PUK counters, told to the user around
// a login: before it, when one more wrong entry would block the secret; after
// a refused one, what is true now.
//
// Called with the session open, right before kvLogin (user PIN) or kvLoginSO
// (PUK), under the dialog's wait cursor:
//
//   if (pinstate::checkBeforeLogin(this, tr("Cambio PIN"), pinstate::Secret::Pin, cursor,
//                                  session) != pinstate::Answer::Go)
//       return;                        // nothing sent, session closed
//   ... kvLogin(...)
//
// - final try: a warning box says that one more wrong entry blocks the PIN
//   (the PUK: and with it any unblocking) and asks to go on, "Annulla" being
//   the default: "Ok" is Go, "Annulla" is Cancelled (the session is closed
//   at once, nothing was sent to the device);
// - count low: a warning box says that wrong entries were already made and
//   few tries remain; then Go;
// - anything else, or flags that cannot be read: Go, no box.
// A "locked" flag read before the first login of a session is no proof: some
// modules (OpenSC's CNS driver) report it on every card until a PIN has been
// sent. A PIN that is really blocked is refused by the device at no cost, and
// the login's own failure says so.
//
// After a login (or a PUK step) refused with CKR_PIN_INCORRECT or
// CKR_PIN_LOCKED, and before the library is closed, afterRefusal() reads the
// flags again: its text, appended to the dialog's own box, says that one try
// is left or that the secret is now blocked and what to do.
#pragma once

#include <QString>

#include "cardlib/device/session.h"
#include "dialogs/deviceopener.h"

class QWidget;

namespace pinstate {

enum class Secret { Pin, Puk };
enum class Answer { Go, Cancelled };

Answer checkBeforeLogin(QWidget* parent, const QString& title, Secret secret, WaitCursor& cursor,
                        kv::device::Session& session);

// Whether a library error number says that the device refused the secret
// (wrong or blocked), whichever call reported it: some modules take the PUK
// at its login without asking the device, and the device answers only at the
// PIN's initialisation.
bool refusedSecret(unsigned long errorNumber);

// The PUK's step of the unblock and of the activation: kvLoginSO with the
// PUK, then kvInitPin with the new PIN. Which failure the user hears of:
// `pukRefused` when the PUK was refused, whichever call reported it (some
// modules, OpenSC among them, take the PUK at the login without asking the
// device, which refuses a wrong one only at kvInitPin); otherwise a non-zero
// `rc` is the PIN's initialisation failing.
struct PukStep
{
    int rc;
    bool pukRefused;
};
PukStep setPinWithPuk(const QString& puk, const QString& newPin);

// What is true after the device refused the secret with `errorNumber`:
// "\n\n" and the text, or empty when the flags say nothing more.
QString afterRefusal(Secret secret, unsigned long errorNumber);

// The texts of the boxes, for the tests.
QString countLowText(Secret secret);
QString finalTryText(Secret secret);
QString lastTryLeftText(Secret secret);
QString blockedText(Secret secret);

} // namespace pinstate
