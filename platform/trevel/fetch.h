// One bounded network request of the revocation check, through libcurl: a
// GET of a CRL (HTTP or LDAP URL) or the POST of an OCSP request, through
// the proxy the library was given for that kind of URL.
#pragma once

#include <cstddef>
#include <string>

#include "librarysettings.h"

namespace trevel {

struct FetchRequest
{
    std::string url;
    std::string body;        // POSTed when not empty
    std::string contentType; // of the body
    std::size_t maxBytes = 0;
};

struct FetchResult
{
    bool ok = false;
    std::string data;
    std::string error; // in Italian, when not ok
};

// Bounded by settings.timeoutSeconds from start to end and by
// request.maxBytes of answer, refused as soon as the answer grows beyond it.
FetchResult fetch(const FetchRequest& request, const NetworkSettings& settings);

} // namespace trevel
