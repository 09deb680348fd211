// What the revocation check takes from the library's state: the folder
// init() was given, the proxies, the time-out and whether to check at all,
// copied under the state's lock so that a check on any thread sees one
// consistent set.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "calist.h"
#include "trevel_testing.h"

namespace trevel {

struct NetworkSettings
{
    std::string folder;       // of the CRL cache
    TrevelProxySetting http;  // HTTP URLs and OCSP
    TrevelProxySetting socks; // LDAP URLs
    int timeoutSeconds = 5;   // each request, connection included
    bool check = true;
};

NetworkSettings networkSettings();

// A RevocationCancel of this thread asks the checks to stop.
bool revocationCancelled();

// The trusted authority whose key signed `cert`, a reference of its own;
// null when none of the list's did.
X509Ptr trustedIssuerOf(X509* cert);

} // namespace trevel
