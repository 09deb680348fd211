/*
 * Brackets a signing operation: begin() prepares the key identifier and the login check, and
 * reportOutcome() turns the end of the write into an error code. Both work through the global
 * ErrNum, so begin() has to run first.
 */
#include "device/operationsteps.h"

#include <openssl/err.h>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"

namespace kv::sign {

bool begin(const char* ckaId, std::string& id)
{
    setCKAID(const_cast<char*>(ckaId));
    // Cleared so that reportOutcome can tell a code left by the device from none.
    ErrNum = 0;
    if (!p11::loggedIn()) {
        ErrNum = KVERR_NOT_LOGGED_IN;
        return false;
    }
    // An identifier too long to be stored is refused whole, never cut to
    // another key's.
    id = getCKAID();
    if (ckaId == nullptr || id != ckaId) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return false;
    }
    return true;
}

void reportOutcome(WriteOutcome outcome)
{
    switch (outcome) {
    case WriteOutcome::Done:
        // Success leaves ErrNum as it is.
        break;
    case WriteOutcome::ReadFailed:
        ErrNum = KVERR_OPEN_INPUT;
        break;
    case WriteOutcome::WriteFailed:
        ErrNum = KVERR_WRITE_CMS_FILE;
        break;
    case WriteOutcome::SignFailed:
        if (ErrNum == 0)
            ErrNum = KVERR_ADD_SIGNATURE;
        break;
    case WriteOutcome::EncodingFailed:
        ErrNum = KVERR_WRITE_CMS;
        break;
    case WriteOutcome::Cancelled:
        ErrNum = KVERR_SIGN_CANCELLED;
        break;
    }
    ERR_clear_error();
}

} // namespace kv::sign
