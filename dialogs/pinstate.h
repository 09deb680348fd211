// What the device says about its PIN or PUK counters, told to the user before
// a login sends anything: a card locks for good after a few wrong PUKs, and
// its PIN after a few wrong PINs.
//
// Called with the session open, right before kvLogin (user PIN) or kvLoginSO
// (PUK), under the dialog's wait cursor:
//
//   if (pinstate::checkBeforeLogin(this, tr("Cambio PIN"), pinstate::Secret::Pin, cursor) !=
//       pinstate::Answer::Go)
//       return;                        // nothing sent, library closed
//   ... kvLogin(...)
//
// - no counter flag, or the flags cannot be read: Go, no box (the login then
//   tells what is wrong);
// - count low: a warning box says that a wrong entry was already made and
//   that the next ones are counted; then Go;
// - final try: a warning box says that one more wrong entry blocks the device
//   (the PUK: for good) and asks to go on, "Annulla" being the default:
//   "Ok" is Go, "Annulla" is Cancelled;
// - locked: a critical box says that the PIN (PUK) is blocked and how to go
//   on; Locked.
// The wait cursor is restored before each box and shown again for Go. On
// Cancelled and Locked the library is closed (kvFinalize) and nothing was
// sent to the device.
#pragma once

#include <QString>

#include "dialogs/deviceopener.h"

class QWidget;

namespace pinstate {

enum class Secret { Pin, Puk };
enum class Answer { Go, Cancelled, Locked };

Answer checkBeforeLogin(QWidget* parent, const QString& title, Secret secret, WaitCursor& cursor);

// The texts of the boxes, for the tests.
QString countLowText(Secret secret);
QString finalTryText(Secret secret);
QString lockedText(Secret secret);

} // namespace pinstate
