// What the holder is asked or told about a secret's tries, from what the
// token's counter flags say and what the device answered. One rule for every
// command that sends a PIN or PUK (the dialogs, the command-line signer), so
// that they cannot drift apart; pure, so that the whole rule is tested
// without a device.
//
// Before the login:
// - final try: ask before the secret is sent (one more wrong entry blocks it);
// - count low (and not locked): warn that wrong entries were already made;
// - a locked flag alone says nothing: some modules (OpenSC's CNS driver)
//   report it for every card until a secret was sent, and a secret that is
//   really blocked is refused by the device at no cost.
// After the device refused the secret (wrong or blocked), with the flags read
// again:
// - refused as blocked: it was blocked already;
// - refused as wrong, flags locked: this entry blocked it;
// - refused as wrong, flags final try: one try is left.
// A failure for any other reason never judged the secret: the flags may still
// be those of before the login, so nothing is said.
#pragma once

#include <optional>

#include "cardlib/device/outcome.h"

namespace kv::device {

enum class PinAdvice {
    None,         // nothing to ask or say
    AskFinalTry,  // before: ask whether to use the last try
    WarnCountLow, // before: warn that few tries remain
    OneTryLeft,   // after: one try is left
    NowBlocked,   // after: this wrong entry blocked the secret
    WasBlocked,   // after: the device refused a secret already blocked
};

// `flags`: the token's counter flags, none when unreadable. `refusal`: the
// error number of the failed login (or PUK step); none before the login.
PinAdvice pinAdvice(Secret secret, std::optional<unsigned long> flags,
                    std::optional<unsigned long> refusal = std::nullopt);

// Whether an error number says that the device refused the secret (wrong or
// blocked), whichever call reported it.
bool refusedSecret(unsigned long errorNumber);

// Whether the flags are worth reading again after a failure with
// `errorNumber`: only after a wrong secret (a blocked one is told by the
// refusal itself, and any other failure never judged the secret).
bool countersTellMore(unsigned long errorNumber);

} // namespace kv::device
