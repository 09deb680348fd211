// A certificate's encodings, the one way the engine turns a certificate into
// text or bytes and back.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

#include "cardlib/sslowners.h"

namespace kv::sign {

// The certificate as PEM text; empty on failure.
std::string pemOf(X509* cert);

// The certificate's DER; empty on failure.
std::vector<unsigned char> derOf(X509* cert);

// Decodes DER certificate bytes; null when they are not one.
ssl::X509Ptr certificateFromDer(const std::vector<unsigned char>& der);

} // namespace kv::sign
