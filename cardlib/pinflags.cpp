// What the token of the open session says about its PIN and PUK counters,
// read around a login so that the user can be told how close a lock is.
#include <string_view>

#include "cardlib/kvP11.h"
#include "cnspin.h"
#include "p11module.h"
#include "utility.h"

using kv::p11::checked;

namespace {

constexpr CK_FLAGS kPinStateFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY |
                                    CKF_USER_PIN_LOCKED | CKF_SO_PIN_COUNT_LOW |
                                    CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED;

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// OpenSC makes one token for each PIN of a CNS card and ends its label with
// the PIN's name: "NAME SURNAME (PIN CNS1)", or "PIN CNS1" alone when the
// card names nobody. CNS1 is the PIN of the signature key, beside the card's.
bool signaturePinToken(const CK_TOKEN_INFO& token)
{
    std::string_view label(reinterpret_cast<const char*>(token.label), sizeof token.label);
    const std::size_t end = label.find_last_not_of(' ');
    label = end == std::string_view::npos ? std::string_view() : label.substr(0, end + 1);
    return endsWith(label, "PIN CNS1)") || endsWith(label, "PIN CNS1");
}

// The counter flags of one secret as the card tells them, in place of the
// module's; the module's stay when the card does not say.
CK_FLAGS withCardCounter(CK_FLAGS flags, const std::string& reader, bool puk, bool signature)
{
    const std::optional<int> tries = kv::cns::triesLeft(reader, puk, signature);
    if (!tries)
        return flags;
    const CK_FLAGS finalTry = puk ? CKF_SO_PIN_FINAL_TRY : CKF_USER_PIN_FINAL_TRY;
    const CK_FLAGS locked = puk ? CKF_SO_PIN_LOCKED : CKF_USER_PIN_LOCKED;
    const CK_FLAGS countLow = puk ? CKF_SO_PIN_COUNT_LOW : CKF_USER_PIN_COUNT_LOW;
    flags &= ~(finalTry | locked | countLow);
    if (*tries == 0)
        flags |= locked;
    else if (*tries == 1)
        flags |= finalTry;
    return flags;
}

} // namespace

int kvGetPinFlags(unsigned long* flags, int secret)
{
    const char* place = "kvGetPinFlags";
    ErrNum = 0;
    if (flags == nullptr) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    *flags = 0;
    const kv::p11::Module& m = kv::p11::module();
    if (!m.sessionOpen()) {
        logit(place, "not initialized");
        ErrNum = KVERR_NOT_INITIALIZED;
        return -1;
    }
    CK_TOKEN_INFO token{};
    if (CK_RV rv =
            checked(place, "C_GetTokenInfo", m.functions()->C_GetTokenInfo(m.slot(), &token))) {
        ErrNum = rv;
        return static_cast<int>(rv);
    }
    *flags = token.flags & kPinStateFlags;
    // OpenSC's CNS driver does not ask the card for its counters, so until a
    // secret is sent its flags say nothing; the card is asked instead, about
    // the one secret the caller is about to send. Once one was sent, the
    // module's flags carry the card's answer, and the module may be holding
    // the card (lock_login): it is not asked again.
    if (m.isOpensc() && !m.reader().empty() && !m.secretSent())
        *flags = withCardCounter(*flags, m.reader(), secret == KV_PUK, signaturePinToken(token));
    return 0;
}
