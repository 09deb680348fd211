#include "certdecode.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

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

// The certificate decoded last, with the bytes it came from. The details page
// asks a dozen questions of one certificate in a row; each would otherwise
// decode it again, and decoding is most of their cost.
struct LastDecoded
{
    std::vector<unsigned char> bytes;
    X509Ptr cert;
    bool fromDer = false;
};
LastDecoded last;

// Run by OpenSSL's own exit handler, while its providers still exist: a C++
// destructor freeing the certificate could come after OpenSSL is torn down.
void forgetLastDecoded()
{
    last.cert.reset();
    last.bytes.clear();
}

X509Ptr share(X509* cert)
{
    X509_up_ref(cert);
    return X509Ptr(cert);
}

X509Ptr recall(const unsigned char* data, long length, bool derOnly)
{
    if (!last.cert || (derOnly && !last.fromDer) ||
        last.bytes.size() != static_cast<std::size_t>(length) ||
        std::memcmp(last.bytes.data(), data, last.bytes.size()) != 0)
        return nullptr;
    return share(last.cert.get());
}

X509Ptr remember(const unsigned char* data, long length, X509Ptr cert, bool fromDer)
{
    static const bool cleanupRegistered = OPENSSL_atexit(forgetLastDecoded) == 1;
    if (!cleanupRegistered)
        return cert;
    last.bytes.assign(data, data + length);
    last.cert = share(cert.get());
    last.fromDer = fromDer;
    return cert;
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
    if (X509Ptr known = recall(data, length, true))
        return known;
    const unsigned char* cursor = data;
    X509Ptr cert(d2i_X509(nullptr, &cursor, length));
    ERR_clear_error();
    if (!cert)
        return nullptr;
    return remember(data, length, std::move(cert), true);
}

X509Ptr decodeCertificate(const char* place, const unsigned char* data, long length,
                          const DecodeLog& log)
{
    ignoreSigpipe();
    // A memory stream takes an int length; -1 would mean "read up to a NUL".
    if (data == nullptr || length < 0 || length > INT_MAX)
        return fail(KVERR_BIO_NEW, place, log.noStream);

    if (X509Ptr known = recall(data, length, false))
        return known;
    if (X509Ptr cert = decodeDer(data, length))
        return cert;

    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(length)));
    if (!bio)
        return fail(KVERR_BIO_NEW, place, log.noStream);
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, nullptr));
    ERR_clear_error();
    if (!cert)
        return fail(KVERR_READ_TOKEN_CERT, place, log.notCertificate);
    return remember(data, length, std::move(cert), false);
}

} // namespace kv::cert
