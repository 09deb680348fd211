/*
 * Converts an X509 to PEM or DER through memory OpenSSL allocates, and DER back to an owned X509;
 * a failure shows as an empty or null result.
 */
#include "reading/certencoding.h"

#include <openssl/err.h>
#include <openssl/pem.h>

namespace kv::sign {

std::string pemOf(X509* cert)
{
    ssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    // text points into the BIO's own buffer, so it is copied before bio goes out of scope.
    return length > 0 && text != nullptr ? std::string(text, static_cast<std::size_t>(length))
                                         : std::string();
}

std::vector<unsigned char> derOf(X509* cert)
{
    unsigned char* raw = nullptr;
    const int length = i2d_X509(cert, &raw);
    // i2d_X509 allocated raw; owner frees it after the returned vector has copied the bytes.
    ssl::OpenSslBytes owner(raw);
    return length > 0 && raw != nullptr ? std::vector<unsigned char>(raw, raw + length)
                                        : std::vector<unsigned char>{};
}

ssl::X509Ptr certificateFromDer(const std::vector<unsigned char>& der)
{
    if (der.empty())
        return nullptr;
    const unsigned char* at = der.data();
    ssl::X509Ptr cert(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
    if (!cert || at != der.data() + der.size()) {
        ERR_clear_error();
        return nullptr;
    }
    return cert;
}

} // namespace kv::sign
