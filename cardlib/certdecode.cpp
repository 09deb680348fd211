#include "certdecode.h"

#include <climits>
#include <csignal>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include "cardlib/kvP11.h"
#include "certcache.h"
#include "utility.h"

namespace kv::cert {

namespace {

// A PEM block that claims to be encrypted must not make OpenSSL prompt for a
// pass phrase on the terminal: a certificate never needs one.
int refusePassphrase(char*, int, int, void*)
{
    return -1;
}

// Certificates are decoded in a library context of their own that holds only
// OpenSSL's null provider: their public keys stay undecoded. Nothing here uses
// the key, decoding gets several times faster, and no key parser ever sees
// the bytes of a device.
struct DecodingContext
{
    kv::ssl::Owner<OSSL_LIB_CTX, OSSL_LIB_CTX_free> context;
    kv::ssl::Owner<OSSL_PROVIDER, OSSL_PROVIDER_unload> nullProvider;
};
DecodingContext decoding;

// Run by OpenSSL's own exit handler, while OpenSSL still works: C++
// destructors of these globals would come after OpenSSL is torn down. The
// certificates go first, as they refer to the context.
void releaseDecoding()
{
    forgetDecoded();
    decoding.nullProvider.reset();
    decoding.context.reset();
}

// Whether releaseDecoding() will run at OpenSSL's exit. Without it nothing
// may outlive the call that decoded it: the context and the kept certificates
// would otherwise be freed by C++ destructors, after OpenSSL is gone.
bool releasedAtExit()
{
    static const bool registered = OPENSSL_atexit(releaseDecoding) == 1;
    return registered;
}

// Null when the context cannot be set up; decoding then uses OpenSSL's
// default context.
OSSL_LIB_CTX* decodingContext()
{
    static const bool ready = [] {
        if (!releasedAtExit())
            return false;
        decoding.context.reset(OSSL_LIB_CTX_new());
        if (decoding.context)
            decoding.nullProvider.reset(OSSL_PROVIDER_load(decoding.context.get(), "null"));
        return decoding.context && decoding.nullProvider;
    }();
    return ready ? decoding.context.get() : nullptr;
}

// A certificate object of the decoding context, for d2i and PEM to fill.
X509* newCertificate()
{
    OSSL_LIB_CTX* context = decodingContext();
    return context != nullptr ? X509_new_ex(context, nullptr) : nullptr;
}

// OpenSSL frees the object it was given when decoding fails; whatever is left
// afterwards has one owner again.
X509Ptr adopt(X509* decoded, X509* target)
{
    X509Ptr owner(target);
    if (decoded == nullptr)
        return nullptr;
    return owner;
}

// Keeps the certificate for the next question about the same bytes, when it
// can be released in time.
void keep(const unsigned char* data, long length, X509* cert, bool fromDer)
{
    if (releasedAtExit())
        rememberDecoded(data, static_cast<std::size_t>(length), cert, fromDer);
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
    if (X509Ptr known = recallDecoded(data, static_cast<std::size_t>(length), true))
        return known;
    const unsigned char* cursor = data;
    X509* target = newCertificate();
    X509* decoded = d2i_X509(&target, &cursor, length);
    X509Ptr cert = adopt(decoded, target);
    ERR_clear_error();
    if (cert)
        keep(data, length, cert.get(), true);
    return cert;
}

X509Ptr decodeCertificate(const char* place, const unsigned char* data, long length,
                          const DecodeLog& log)
{
    ignoreSigpipe();
    // A memory stream takes an int length; -1 would mean "read up to a NUL".
    if (data == nullptr || length < 0 || length > INT_MAX)
        return fail(KVERR_BIO_NEW, place, log.noStream);

    if (X509Ptr known = recallDecoded(data, static_cast<std::size_t>(length), false))
        return known;
    if (X509Ptr cert = decodeDer(data, length))
        return cert;

    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(length)));
    if (!bio)
        return fail(KVERR_BIO_NEW, place, log.noStream);
    X509* target = newCertificate();
    X509* decoded = PEM_read_bio_X509(bio.get(), &target, refusePassphrase, nullptr);
    X509Ptr cert = adopt(decoded, target);
    ERR_clear_error();
    if (!cert)
        return fail(KVERR_READ_TOKEN_CERT, place, log.notCertificate);
    keep(data, length, cert.get(), false);
    return cert;
}

} // namespace kv::cert
