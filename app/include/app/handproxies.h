// The proxies stored in vaki.ini handed to the verification library, as the
// program's start-up does it: HTTP to setHTTPProxy, LDAP to setSOCKSProxy.
#pragma once

#include <QString>

// Reads both proxies of the settings file at `iniPath`, decodes their
// passwords and hands them over; nothing of them is kept, the plain
// passwords are wiped. A stored password that does not decode throws
// Exception::PASSWORD_CRYPT_ERROR before anything is handed over.
void handStoredProxies(QString const& iniPath);
