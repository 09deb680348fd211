// The device functions of the signing interface: a hash signed by the key,
// the certificate read by its identifier.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/err.h>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "device/operationsteps.h"
#include "device/tokenkey.h"
#include "reading/certencoding.h"
#include "signing/kvsign.h"

namespace {

// kvGiveMeCert's own numbers.
constexpr unsigned long kNoToken = 1070;
constexpr unsigned long kNoModule = 1080;

} // namespace

int kvSignHash(char* ckaId, char* hash, char* signature, char* hashAlgorithm)
{
    // Passes kvSignatureMax as the capacity, so the caller's buffer must have at least that many
    // bytes.
    return kvSignHashSized(ckaId, hash, signature, kvSignatureMax, hashAlgorithm);
}

int kvSignHashSized(char* ckaId, char* hash, char* signature, long capacity, char* hashAlgorithm)
{
    // Cleared first, so that a number left by an earlier call is not taken for this one's.
    ErrNum = 0;
    if (!kv::p11::loggedIn()) {
        ErrNum = KVERR_NOT_LOGGED_IN;
        return -1;
    }
    // The hash comes without a length: the caller has to supply 32 bytes for "SHA256" and 20 for
    // other algorithms.
    if (ckaId == nullptr || hash == nullptr || signature == nullptr || capacity < 0) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    try {
        std::vector<unsigned char> value;
        if (!kv::sign::signHash("kvSignHash", ckaId, reinterpret_cast<unsigned char*>(hash),
                                hashAlgorithm, value))
            return -1;
        // The size is known only after signing, since it depends on the key. A 2048-bit RSA key
        // gives 256 bytes, so a capacity of 255 fails and leaves the buffer untouched.
        if (value.size() > static_cast<unsigned long>(capacity)) {
            ErrNum = KVERR_BUFFER_OVERFLOW;
            return -1;
        }
        std::memcpy(signature, value.data(), value.size());
        return static_cast<int>(value.size());
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
}

int kvGiveMeCert(char* format, char* ckaId, char* out, long outSize)
{
    ErrNum = 0;
    // The module is checked before the session and the token, so the number names the first thing
    // lacking. Unlike signing, reading a certificate does not ask for a login.
    if (!kv::p11::moduleLoaded() || kv::p11::functions() == nullptr) {
        ErrNum = kNoModule;
        return -1;
    }
    if (!kv::p11::sessionOpen() || !IsTokenPresent(kv::p11::slot())) {
        ErrNum = kNoToken;
        return -1;
    }
    // The format has to be exactly "PEM" or "DER", in capitals; null is refused below.
    const bool pem = format != nullptr && std::strcmp(format, "PEM") == 0;
    if (ckaId == nullptr || out == nullptr || outSize < 0 ||
        (!pem && (format == nullptr || std::strcmp(format, "DER") != 0))) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    try {
        std::vector<unsigned char> der;
        if (!kv::sign::findCertificate("kvGiveMeCert", ckaId, der))
            return -1;
        // The search succeeded but matched nothing, which findCertificate reports as an empty
        // result and not as a failure.
        if (der.empty()) {
            ErrNum = KVERR_CKAID_NOT_FOUND;
            return -1;
        }
        std::string text;
        if (pem) {
            kv::ssl::X509Ptr cert = kv::sign::certificateFromDer(der);
            text = cert ? kv::sign::pemOf(cert.get()) : std::string();
            if (text.empty()) {
                ErrNum = KVERR_FORMAT_CONVERSION;
                return -1;
            }
        } else {
            // Copied by range because DER may contain zero bytes.
            text.assign(der.begin(), der.end());
        }
        // PEM text is handed over NUL-terminated, so it needs one byte more.
        const std::size_t room = pem ? text.size() + 1 : text.size();
        // A PEM text of 1500 characters needs 1501 bytes, while 1500 bytes of DER need just 1500.
        if (room > static_cast<unsigned long>(outSize)) {
            ErrNum = KVERR_BUFFER_OVERFLOW;
            return -1;
        }
        std::memcpy(out, text.data(), room);
        // The count leaves out the terminating NUL of PEM text.
        return static_cast<int>(text.size());
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
}
