/*
 * Turns PKCS#11 counter flags and error numbers into advice about a PIN or PUK. Without a refusal
 * pinAdvice warns ahead of the attempt; with one it explains the failure, reading the flag bits
 * that flagsOf picks for the secret.
 */
#include "cardlib/device/pinpolicy.h"

#include "cardlib/kvP11.h"

namespace kv::device {
namespace {

struct CounterFlags
{
    CK_FLAGS countLow;
    CK_FLAGS finalTry;
    CK_FLAGS locked;
};

CounterFlags flagsOf(Secret secret)
{
    if (secret == Secret::Puk)
        return {CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED};
    return {CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED};
}

} // namespace

bool refusedSecret(unsigned long errorNumber)
{
    return errorNumber == CKR_PIN_INCORRECT || errorNumber == CKR_PIN_LOCKED;
}

bool countersTellMore(unsigned long errorNumber)
{
    return errorNumber == CKR_PIN_INCORRECT;
}

PinAdvice pinAdvice(Secret secret, std::optional<unsigned long> flags,
                    std::optional<unsigned long> refusal)
{
    const CounterFlags counter = flagsOf(secret);
    // Unread flags count as 0: no warning beforehand, and no advice after CKR_PIN_INCORRECT.
    const unsigned long state = flags.value_or(0);
    if (!refusal) {
        // Tested before the low count, so the final try wins when both bits are set.
        if (state & counter.finalTry)
            return PinAdvice::AskFinalTry;
        if ((state & counter.countLow) && !(state & counter.locked))
            return PinAdvice::WarnCountLow;
        return PinAdvice::None;
    }
    if (*refusal == CKR_PIN_LOCKED)
        return PinAdvice::WasBlocked;
    if (*refusal != CKR_PIN_INCORRECT)
        return PinAdvice::None;
    if (state & counter.locked)
        return PinAdvice::NowBlocked;
    if (state & counter.finalTry)
        return PinAdvice::OneTryLeft;
    return PinAdvice::None;
}

} // namespace kv::device
