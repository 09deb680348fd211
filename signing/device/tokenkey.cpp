#include "device/tokenkey.h"

#include <algorithm>
#include <cstring>

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "cardlib/kvP11.h"
#include "cardlib/p11search.h"
#include "cardlib/sslowners.h"
#include "cardlib_internal/p11state.h"
#include "logging/logit.h"
#include "signing/kvsign.h"

namespace kv::sign {

namespace {

// A certificate beyond this is not one: it bounds what a module can make us
// allocate.
constexpr CK_ULONG kLargestCertificate = 1 << 20;

// A CKA_ID longer than a key identifier can be never matches one.
constexpr CK_ULONG kIdBuffer = 64;

// What a module may make us allocate for a signature it says is longer than
// any we accept: enough for any RSA key in use, and the operation must still
// be finished so that the session can sign again.
constexpr CK_ULONG kLargestSignatureAnswer = 1 << 16;

// Results of C_GetAttributeValue that still leave the class readable: a
// private key does not reveal its value.
bool acceptable(CK_RV rv)
{
    return rv == CKR_OK || rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID ||
           rv == CKR_BUFFER_TOO_SMALL;
}

CK_RV readValue(CK_FUNCTION_LIST* p11, CK_OBJECT_HANDLE object, CK_ULONG length,
                std::vector<unsigned char>& value)
{
    value.assign(length, 0);
    CK_ATTRIBUTE attribute{CKA_VALUE, value.data(), length};
    const CK_RV rv = p11->C_GetAttributeValue(p11::session(), object, &attribute, 1);
    if (rv == CKR_OK)
        value.resize(attribute.ulValueLen);
    else
        value.clear();
    return rv;
}

// Runs a search over the objects matching `templ`, calling `visit` for each
// until it answers false or the module has no more. A visit that fails sets
// `failure` (already logged); failed calls end the search and leave their
// code in ErrNum.
template <typename Visit>
bool searchObjects(const char* place, CK_ATTRIBUTE* templ, CK_ULONG count, Visit visit)
{
    CK_FUNCTION_LIST* p11 = p11::functions();
    p11::ObjectSearch search(p11, p11::session());
    CK_RV rv = search.start(templ, count);
    if (rv != CKR_OK) {
        logCall(place, "C_FindObjectsInit", rv);
        ErrNum = rv;
        return false;
    }
    for (;;) {
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        bool found = false;
        rv = search.next(object, found);
        if (rv != CKR_OK) {
            logCall(place, "C_FindObjects", rv);
            ErrNum = rv;
            return false;
        }
        if (!found)
            break;
        CK_RV failure = CKR_OK;
        const bool more = visit(p11, object, failure);
        if (failure != CKR_OK) {
            ErrNum = failure;
            return false;
        }
        if (!more)
            break;
    }
    rv = search.finish();
    if (rv != CKR_OK) {
        logCall(place, "C_FindObjectsFinal", rv);
        ErrNum = rv;
        return false;
    }
    return true;
}

} // namespace

void logCall(const char* place, const char* call, CK_RV rv)
{
    logit(place, QString("%1, retcode:0x%2").arg(call, kv::hex(rv)));
}

bool findKeyAndCertificate(const char* place, const std::string& id, DeviceObjects& found)
{
    CK_ATTRIBUTE templ{CKA_ID, const_cast<char*>(id.data()), id.size()};
    return searchObjects(
        place, &templ, 1, [&](CK_FUNCTION_LIST* p11, CK_OBJECT_HANDLE object, CK_RV& failure) {
            CK_OBJECT_CLASS objectClass = CKO_DATA;
            CK_ATTRIBUTE attributes[2] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                          {CKA_VALUE, nullptr, 0}};
            CK_RV rv = p11->C_GetAttributeValue(p11::session(), object, attributes, 2);
            if (!acceptable(rv)) {
                logCall(place, "C_GetAttributeValue", rv);
                failure = rv;
                return false;
            }
            if (objectClass == CKO_PRIVATE_KEY) {
                found.haveKey = true;
            } else if (objectClass == CKO_CERTIFICATE) {
                const CK_ULONG length = attributes[1].ulValueLen;
                found.certificate.clear();
                if (length != CK_UNAVAILABLE_INFORMATION && length <= kLargestCertificate) {
                    rv = readValue(p11, object, length, found.certificate);
                    if (!acceptable(rv)) {
                        logCall(place, "C_GetAttributeValue", rv);
                        failure = rv;
                        return false;
                    }
                }
            }
            return true;
        });
}

bool findCertificate(const char* place, const std::string& id, std::vector<unsigned char>& der)
{
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE templ[2] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                             {CKA_ID, const_cast<char*>(id.data()), id.size()}};
    der.clear();
    return searchObjects(
        place, templ, 2, [&](CK_FUNCTION_LIST* p11, CK_OBJECT_HANDLE object, CK_RV& failure) {
            CK_ATTRIBUTE length{CKA_VALUE, nullptr, 0};
            if (p11->C_GetAttributeValue(p11::session(), object, &length, 1) != CKR_OK ||
                length.ulValueLen == CK_UNAVAILABLE_INFORMATION ||
                length.ulValueLen > kLargestCertificate)
                return true; // not readable: look on
            const CK_RV rv = readValue(p11, object, length.ulValueLen, der);
            if (rv != CKR_OK) {
                logCall(place, "C_GetAttributeValue", rv);
                failure = rv;
            }
            return der.empty();
        });
}

bool signHash(const char* place, const std::string& id, const unsigned char* hash,
              const char* algorithm, std::vector<unsigned char>& signature)
{
    unsigned char hashCopy[64] = {};
    const unsigned char hashLength = hashLengthOf(algorithm);
    std::memcpy(hashCopy, hash, hashLength);
    unsigned char digestInfo[128] = {};
    unsigned char digestInfoLength = 0;
    MakeDigestInfo(hashCopy, hashLength, digestInfo, &digestInfoLength,
                   const_cast<char*>(algorithm));

    // Every private key is looked at, however many the device holds; the
    // last one carrying the identifier is used.
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE templ{CKA_CLASS, &keyClass, sizeof keyClass};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    bool matched = false;
    const bool searched = searchObjects(
        place, &templ, 1, [&](CK_FUNCTION_LIST* p11, CK_OBJECT_HANDLE object, CK_RV& /*failure*/) {
            unsigned char keyId[kIdBuffer] = {};
            CK_ATTRIBUTE attribute{CKA_ID, keyId, sizeof keyId};
            if (p11->C_GetAttributeValue(p11::session(), object, &attribute, 1) == CKR_OK &&
                attribute.ulValueLen == id.size() &&
                std::memcmp(keyId, id.data(), id.size()) == 0) {
                key = object;
                matched = true;
            }
            return true;
        });
    if (!searched)
        return false;
    if (!matched) {
        logit(place, "count < 1 || nKeyToUse < 0");
        ErrNum = kvNoMatchingKey;
        return false;
    }

    CK_FUNCTION_LIST* p11 = p11::functions();
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = p11->C_SignInit(p11::session(), &mechanism, key);
    if (rv != CKR_OK) {
        logCall(place, "C_SignInit", rv);
        ErrNum = rv;
        return false;
    }
    // The length first: a 4096-bit key signs 512 bytes.
    CK_ULONG length = 0;
    rv = p11->C_Sign(p11::session(), digestInfo, digestInfoLength, nullptr, &length);
    if (rv == CKR_OK) {
        // A longer key is refused, but only once its operation is over: a
        // session left in the middle of one refuses the next C_SignInit.
        signature.assign(std::min(length, kLargestSignatureAnswer), 0);
        rv = p11->C_Sign(p11::session(), digestInfo, digestInfoLength, signature.data(), &length);
    }
    if (rv != CKR_OK) {
        logCall(place, "C_Sign", rv);
        ErrNum = rv;
        signature.clear();
        return false;
    }
    if (length > static_cast<CK_ULONG>(kvSignatureMax)) {
        logit(place, QString("signature of %1 bytes: key longer than 4096 bits").arg(length));
        ErrNum = CKR_KEY_SIZE_RANGE;
        signature.clear();
        return false;
    }
    signature.resize(length);
    return true;
}

namespace {

// Whether `signature` is the RSA PKCS#1 v1.5 signature of exactly these
// DigestInfo bytes under the certificate's key. Without a digest set,
// OpenSSL compares the recovered block with the bytes as they stand, so
// the hash algorithm inside the DigestInfo is checked too.
bool verifiesWith(X509* cert, const unsigned char* digestInfo, std::size_t digestInfoLength,
                  const std::vector<unsigned char>& signature)
{
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    ssl::PkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    const bool verified = context && EVP_PKEY_verify_init(context.get()) == 1 &&
                          EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
                          EVP_PKEY_verify(context.get(), signature.data(), signature.size(),
                                          digestInfo, digestInfoLength) == 1;
    ERR_clear_error();
    return verified;
}

} // namespace

bool signForCertificate(const std::string& id, const unsigned char* hash, X509* cert,
                        std::vector<unsigned char>& signature)
{
    constexpr unsigned char kHashLength = 32;
    char algorithm[] = "SHA256";
    std::vector<char> key(id.begin(), id.end());
    key.push_back('\0');
    std::vector<char> hashCopy(hash, hash + kHashLength);
    signature.assign(kvSignatureMax, 0);
    const int length =
        kvSignHashSized(key.data(), hashCopy.data(), reinterpret_cast<char*>(signature.data()),
                        static_cast<long>(signature.size()), algorithm);
    if (length < 0) {
        signature.clear();
        return false;
    }
    signature.resize(static_cast<std::size_t>(length));

    // An RSA signature is as long as the modulus; a device that drops
    // leading zero bytes gets them back, so that the signer keeps its length.
    const int modulus = cert != nullptr ? EVP_PKEY_get_size(X509_get0_pubkey(cert)) : 0;
    if (modulus > 0 && signature.size() < static_cast<std::size_t>(modulus))
        signature.insert(signature.begin(), static_cast<std::size_t>(modulus) - signature.size(),
                         0);

    unsigned char digestInfo[128] = {};
    unsigned char digestInfoLength = 0;
    MakeDigestInfo(reinterpret_cast<unsigned char*>(hashCopy.data()), kHashLength, digestInfo,
                   &digestInfoLength, algorithm);
    if (cert == nullptr || !verifiesWith(cert, digestInfo, digestInfoLength, signature)) {
        logit("kvSignHash", "the device's signature does not verify with the certificate's key");
        ErrNum = KVERR_KEY_CERT_MISMATCH;
        signature.clear();
        return false;
    }
    return true;
}

} // namespace kv::sign
