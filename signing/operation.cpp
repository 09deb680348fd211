/*
 * Frames a signing operation around the shared ErrNum and converts certificates to and from PEM
 * and DER. begin() runs before the work because it clears ErrNum; reportOutcome() runs after a
 * write and relies on that, since a nonzero ErrNum is then taken as the failed signer's own error.
 * The conversions leave ErrNum alone and answer failure with an empty or null result.
 */
#include "operation.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "cardlib/kvP11.h"
#include "cardlib/p11state.h"

namespace kv::sign {

bool begin(const char* ckaId, std::string& id)
{
    setCKAID(const_cast<char*>(ckaId));
    ErrNum = 0;
    // The login comes before the identifier check, so with neither in order the error is
    // KVERR_NOT_LOGGED_IN and id stays as the caller had it.
    if (!p11::loggedIn()) {
        ErrNum = KVERR_NOT_LOGGED_IN;
        return false;
    }
    // An identifier too long to be stored is refused whole, never cut to
    // another key's.
    id = getCKAID();
    if (ckaId == nullptr || id != ckaId) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return false;
    }
    return true;
}

void reportOutcome(WriteOutcome outcome)
{
    switch (outcome) {
    case WriteOutcome::Done:
        break;
    case WriteOutcome::ReadFailed:
        ErrNum = KVERR_OPEN_INPUT;
        break;
    case WriteOutcome::WriteFailed:
        ErrNum = KVERR_WRITE_CMS_FILE;
        break;
    case WriteOutcome::SignFailed:
        if (ErrNum == 0)
            ErrNum = KVERR_ADD_SIGNATURE;
        break;
    case WriteOutcome::EncodingFailed:
        ErrNum = KVERR_WRITE_CMS;
        break;
    }
    // Runs for Done as well, so nothing OpenSSL queued on this thread is mistaken for a later
    // call's error.
    ERR_clear_error();
}

std::string pemOf(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    return length > 0 && text != nullptr ? std::string(text, static_cast<std::size_t>(length))
                                         : std::string();
}

std::vector<unsigned char> derOf(X509* cert)
{
    unsigned char* raw = nullptr;
    const int length = i2d_X509(cert, &raw);
    OpenSslBytes owner(raw);
    return length > 0 && raw != nullptr ? std::vector<unsigned char>(raw, raw + length)
                                        : std::vector<unsigned char>{};
}

X509Ptr certificateFromDer(const std::vector<unsigned char>& der)
{
    if (der.empty())
        return nullptr;
    const unsigned char* at = der.data();
    X509Ptr cert(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
    // d2i_X509 moves at past what it decoded: 1000 bytes holding a 990-byte certificate leave it
    // 10 short of the end, and the whole buffer is refused.
    if (!cert || at != der.data() + der.size()) {
        ERR_clear_error();
        return nullptr;
    }
    return cert;
}

} // namespace kv::sign
