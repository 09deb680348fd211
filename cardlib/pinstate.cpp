// What the token of the open session says about its PIN and PUK counters,
// read before a login so that the user can be told how close a lock is.
#include "kvP11.h"
#include "p11module.h"
#include "utility.h"

using kv::p11::checked;

namespace {

constexpr CK_FLAGS kPinStateFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY |
                                    CKF_USER_PIN_LOCKED | CKF_SO_PIN_COUNT_LOW |
                                    CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED;

} // namespace

int kvGetPinFlags(unsigned long* flags)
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
        return -1;
    }
    *flags = token.flags & kPinStateFlags;
    return 0;
}
