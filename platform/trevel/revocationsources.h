// The two kinds of source of a revocation status: one CRL distribution point
// and one OCSP responder. Each answers Good or Revoked when it could tell,
// else NotCheckable with its reason; `requestsLeft` is the certificate's
// budget of network requests, one taken for each request made.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

#include "librarysettings.h"
#include "trevel_revocation.h"

namespace trevel {

// A CRL is refused beyond this size, while it is downloaded.
constexpr std::size_t maxCrlBytes = 16u * 1024u * 1024u;
// An OCSP answer holds one status; anything far larger is not one.
constexpr std::size_t maxOcspBytes = 1024u * 1024u;
// Clocks of the authority's servers and ours may differ by this much.
constexpr long clockSkewSeconds = 300;

RevocationResult crlStatus(X509* cert, X509* issuer, const std::string& url,
                           const NetworkSettings& settings, int& requestsLeft);
RevocationResult ocspStatus(X509* cert, X509* issuer, const std::string& url,
                            const NetworkSettings& settings, int& requestsLeft);

// The certificate's CRL distribution points, HTTP ones before LDAP ones.
std::vector<std::string> crlUrlsOf(X509* cert);
// Its OCSP responders (HTTP only) from the authority information access.
std::vector<std::string> ocspUrlsOf(X509* cert);

RevocationResult notCheckable(std::string detail);

} // namespace trevel
