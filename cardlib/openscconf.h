// OpenSC's PKCS#11 module unblocks a PIN with its PUK only when its
// configuration names an unblock style, and Debian's opensc.conf as installed
// names none: the PUK login then answers CKR_OK without asking the card, and
// C_InitPIN answers CKR_FUNCTION_NOT_SUPPORTED. So while OpenSC's module
// initialises, it is shown a configuration of our own: the system file's text
// with "user_pin_unblock_style = init_pin_in_so_session" added to the block
// OpenSC reads it from (C_InitPIN in the PUK's session then sends RESET
// RETRY COUNTER). An administrator's own choices win: nothing is changed when
// OPENSC_CONF is already set or the block OpenSC reads names an unblock style.
// Internal to cardlib.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::opensc {

// Whether the shared object at `path` (as loaded; symbolic links followed) is
// OpenSC's PKCS#11 module.
bool isOpenscModule(const std::string& path);

// The configuration text to give OpenSC: `systemText` with the unblock style
// added where OpenSC's PKCS#11 module looks for it (the "pkcs11" block of the
// first of "app opensc-pkcs11", "app default" that has one; else a new
// "pkcs11" block in the first of those that exists; else a new "app default"
// block). Nothing when that "pkcs11" block already sets an unblock style.
std::optional<std::string> withUnblockStyle(std::string_view systemText);

// While it lives, OPENSC_CONF points at an in-memory copy of the system
// configuration with the unblock style (see above); restored when it goes.
// Does nothing when OPENSC_CONF is set, or the style is set already.
class UnblockConfiguration
{
public:
    UnblockConfiguration();
    ~UnblockConfiguration();
    UnblockConfiguration(const UnblockConfiguration&) = delete;
    UnblockConfiguration& operator=(const UnblockConfiguration&) = delete;

    bool active() const { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace kv::opensc
