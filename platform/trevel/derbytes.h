// An OpenSSL object's DER encoding as a string of bytes.
#pragma once

#include <string>

#include <openssl/crypto.h>

namespace trevel {

// Empty when the object cannot be encoded.
template <typename T>
std::string derBytes(const T* object, int (*encode)(const T*, unsigned char**))
{
    unsigned char* der = nullptr;
    const int length = encode(object, &der);
    if (length <= 0)
        return {};
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

} // namespace trevel
