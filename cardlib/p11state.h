// Process-wide PKCS#11 state of the library, shared between the session code
// and the code that reads objects through the open session. Not part of the
// public interface.
#pragma once

#include <p11-kit/pkcs11.h>

namespace kv::p11 {

// Function list of the loaded module; null when no module is loaded.
CK_FUNCTION_LIST* functions();
// The open session; meaningful only while sessionOpen() is true.
CK_SESSION_HANDLE session();
bool sessionOpen();
bool loggedIn();

} // namespace kv::p11
