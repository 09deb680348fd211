/*
 * Turns the library's C calls into Outcome values: return code, ErrNum and its text. ErrNum is
 * shared, so outcomeOf must run right after the call it describes, while failureOf and pinFlags
 * put the earlier number back.
 */
#include "cardlib/device/outcome.h"

#include "cardlib/device/pinpolicy.h"
#include "cardlib/kvP11.h"

namespace kv::device {

Outcome outcomeOf(int rc)
{
    return {rc, ErrNum, QString::fromUtf8(kvGetErrDescr())};
}

Outcome failureOf(unsigned long errorNumber)
{
    const unsigned long before = ErrNum;
    ErrNum = errorNumber;
    // The text follows ErrNum, so the number is swapped in just while the text is copied.
    Outcome failed{-1, errorNumber, QString::fromUtf8(kvGetErrDescr())};
    ErrNum = before;
    return failed;
}

Outcome login(char* pin)
{
    return outcomeOf(kvLogin(pin));
}

Outcome loginSO(char* puk, int length)
{
    return outcomeOf(kvLoginSO(puk, length));
}

Outcome initPin(char* pin, int length)
{
    return outcomeOf(kvInitPin(pin, length));
}

Outcome setPin(char* oldPin, int oldLength, char* newPin, int newLength)
{
    return outcomeOf(kvSetPin(oldPin, oldLength, newPin, newLength));
}

PukStep setPinWithPuk(const std::function<Outcome()>& pukLogin,
                      const std::function<Outcome()>& pinInit)
{
    const Outcome puked = pukLogin();
    if (!puked.ok())
        return {puked, true};
    const Outcome initialised = pinInit();
    // A failed login sets the second field whatever the error; a failed pinInit sets it only for
    // CKR_PIN_INCORRECT or CKR_PIN_LOCKED.
    return {initialised, !initialised.ok() && refusedSecret(initialised.rv)};
}

std::optional<unsigned long> pinFlags(Secret secret)
{
    const unsigned long before = ErrNum;
    unsigned long flags = 0;
    const bool read = kvGetPinFlags(&flags, secret == Secret::Puk ? KV_PUK : KV_USER_PIN) == 0;
    ErrNum = before;
    if (!read)
        return std::nullopt;
    return flags;
}

} // namespace kv::device
