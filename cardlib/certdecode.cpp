#include "certdecode.h"

#include <climits>
#include <csignal>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "kvP11.h"
#include "utility.h"

namespace kv::cert {

namespace {

// A PEM block that claims to be encrypted must not make OpenSSL prompt for a
// pass phrase on the terminal: a certificate never needs one.
int refusePassphrase(char*, int, int, void*)
{
    return -1;
}

X509Ptr fail(unsigned long error, const char* place, const char* text)
{
    ErrNum = error;
    if (text != nullptr)
        logit(place, text);
    return nullptr;
}

} // namespace

void ignoreSigpipe()
{
    static const bool ignored = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

X509Ptr decodeDer(const unsigned char* data, long length)
{
    if (data == nullptr || length <= 0)
        return nullptr;
    const unsigned char* cursor = data;
    X509Ptr cert(d2i_X509(nullptr, &cursor, length));
    ERR_clear_error();
    return cert;
}

X509Ptr decodeCertificate(const char* place, const unsigned char* data, long length,
                          const DecodeLog& log)
{
    ignoreSigpipe();
    // A memory stream takes an int length; -1 would mean "read up to a NUL".
    if (data == nullptr || length < 0 || length > INT_MAX)
        return fail(KVERR_BIO_NEW, place, log.noStream);

    if (X509Ptr cert = decodeDer(data, length))
        return cert;

    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(length)));
    if (!bio)
        return fail(KVERR_BIO_NEW, place, log.noStream);
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, nullptr));
    ERR_clear_error();
    if (!cert)
        return fail(KVERR_READ_TOKEN_CERT, place, log.notCertificate);
    return cert;
}

} // namespace kv::cert
