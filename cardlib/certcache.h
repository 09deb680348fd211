// The certificates decoded recently, by the bytes they came from.
//
// The certificate list reads every certificate of the device and then builds
// one details page per certificate, each asking a dozen questions of the same
// bytes; every question would otherwise decode the certificate again, and
// decoding is most of what they cost.
#pragma once

#include <cstddef>

#include "certdecode.h"

namespace kv::cert {

// A new reference to the certificate decoded from exactly these bytes, or
// null. With `derOnly`, a certificate that was decoded from PEM text does not
// count.
X509Ptr recallDecoded(const unsigned char* data, std::size_t length, bool derOnly);

// Keeps a reference to `cert`, decoded from these bytes; the oldest entry
// goes when the cache is full.
void rememberDecoded(const unsigned char* data, std::size_t length, X509* cert, bool fromDer);

// Drops every entry.
void forgetDecoded();

} // namespace kv::cert
