// The CRLs the library fetched, kept in the folder init() was given (the
// user's ~/.vaki), one file per distribution point URL, until their next
// update. Only CRLs already checked against their authority are written;
// what is read back is checked again by the caller, as any file in the
// user's folder may have changed.
#pragma once

#include <string>

namespace trevel {

// <folder>/crl/<SHA-256 of the URL>.crl; empty when there is no folder.
std::string crlCachePath(const std::string& folder, const std::string& url);

// The file's bytes; empty when it is missing or larger than `maxBytes`.
std::string readCachedCrl(const std::string& path, std::size_t maxBytes);

// Writes `der` to `path` through a temporary file in the same folder and a
// rename, so that a reader finds the old CRL or the new one, never a part.
bool storeCachedCrl(const std::string& path, const std::string& der);

} // namespace trevel
