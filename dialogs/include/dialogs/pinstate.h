// The dialogs' words for what the device says about a PIN's or PUK's tries
// (the rule that picks them is the card library's PIN advice; the device
// flow asks and tells them around the login):
// - final try: a warning box says that one more wrong entry blocks the PIN
//   (the PUK: and with it any unblocking) and asks to go on, "Annulla" being
//   the default;
// - count low: a warning box says that wrong entries were already made and
//   few tries remain;
// - after a refusal, appended to the dialog's own box: one try is left, or
//   the secret is now blocked and what to do.
#pragma once

#include <QString>

#include "cardlib/device/outcome.h"
#include "cardlib/device/pinpolicy.h"

class QWidget;

namespace pinstate {

using Secret = kv::device::Secret;

// The final try's question; true for "Ok".
bool confirmFinalTry(QWidget* parent, const QString& title, Secret secret);

QString countLowText(Secret secret);
QString finalTryText(Secret secret);
QString lastTryLeftText(Secret secret);
QString blockedText(Secret secret);

// The line appended to the box of a refused secret for what the device says
// now ("\n\n" and the text), or empty when it says nothing more.
QString afterRefusalText(Secret secret, kv::device::PinAdvice advice);

} // namespace pinstate
