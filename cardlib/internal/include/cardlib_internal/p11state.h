// Process-wide PKCS#11 state of the library, shared between the session code
// and the code that reads objects through the open session: the signing
// engine and the tests reach it through the cardlib_internal target. Not part
// of the public interface.
#pragma once

#include <p11-kit/pkcs11.h>

namespace kv::p11 {

// Function list of the loaded module; null when no module is loaded.
CK_FUNCTION_LIST* functions();
// The open session; meaningful only while sessionOpen() is true.
CK_SESSION_HANDLE session();
// The slot of the open session; meaningful only while sessionOpen() is true.
CK_SLOT_ID slot();
bool sessionOpen();
// True after a successful user or security-officer login, until the logout
// or the end of the session.
bool loggedIn();
// True while a module is loaded, with or without a session (a failed
// kvOpenSessionLite leaves it loaded until kvFinalize).
bool moduleLoaded();

} // namespace kv::p11
