// Stand-in for the maker's verification library: keeps the working folder and
// the proxies it is given, and answers whether a certificate was issued and
// signed by one of the certification authorities listed in the folder's
// caCertsList.
#include "trevel.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "calist.h"
#include "errormark.h"
#include "issuedcert.h"
#include "librarysettings.h"
#include "notice.h"
#include "trevel_revocation.h"
#include "trevel_testing.h"

namespace {

// Long enough for a slow authority's server, short enough that a file's
// verification never seems to hang when the network is gone.
constexpr int defaultTimeoutSeconds = 5;

struct State
{
    std::string folder;
    // The list as init() read it, decoded only when trustedCA() first needs
    // it: decoding certificates wakes all of OpenSSL's decoders, which a
    // program that never asks (most starts of the caller) should not pay for.
    trevel::CaListFile listFile;
    std::string listPath;
    bool listDecoded = true;
    std::vector<trevel::X509Ptr> authorities;
    // The authorities by the hash of their subject name, so that a question
    // looks only at those that can have issued the certificate.
    std::unordered_multimap<unsigned long, X509*> bySubject;
    // The certificates trustedCA() last found signed by an authority, by
    // the SHA-256 of their DER, so that the revocation check that follows
    // the trust question does not verify the same signature again.
    std::deque<std::pair<std::string, X509*>> confirmed;
    TrevelProxySetting http;
    TrevelProxySetting socks;
    std::string cacheFolder; // empty: the folder of init()
    int timeoutSeconds = defaultTimeoutSeconds;
    bool checkRevocation = true;
    // Revocation checks run on the callers' worker threads, beside the
    // trust questions of the window's thread.
    std::mutex lock;
};

State& state()
{
    static State instance;
    return instance;
}

bool isDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The texts are copied: the caller's buffers may be gone after the call.
TrevelProxySetting proxySetting(const char* host, int port, const char* user, const char* password)
{
    TrevelProxySetting setting;
    setting.set = true;
    setting.host = host != nullptr ? host : "";
    setting.port = port;
    setting.user = user != nullptr ? user : "";
    setting.password = password != nullptr ? password : "";
    return setting;
}

constexpr std::size_t confirmedKept = 32;

std::string sha256Of(const unsigned char* bytes, std::size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes, length, digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(digest), size);
}

void rememberConfirmed(State& s, std::string digest, X509* authority)
{
    if (digest.empty())
        return;
    if (s.confirmed.size() >= confirmedKept)
        s.confirmed.pop_front();
    s.confirmed.emplace_back(std::move(digest), authority);
}

struct AsnTypeFree
{
    void operator()(ASN1_TYPE* value) const noexcept { ASN1_TYPE_free(value); }
};

// The signed part as it was read: the first element of the certificate's
// outer SEQUENCE, both of definite length.
bool signedPartOf(const unsigned char* der, long length, const unsigned char*& start, long& size)
{
    const unsigned char* cursor = der;
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    if (ASN1_get_object(&cursor, &contentLength, &tag, &tagClass, length) != V_ASN1_CONSTRUCTED ||
        tag != V_ASN1_SEQUENCE || tagClass != V_ASN1_UNIVERSAL)
        return false;
    const unsigned char* inner = cursor;
    if (ASN1_get_object(&cursor, &contentLength, &tag, &tagClass, length - (cursor - der)) !=
            V_ASN1_CONSTRUCTED ||
        tag != V_ASN1_SEQUENCE || tagClass != V_ASN1_UNIVERSAL)
        return false;
    start = inner;
    size = (cursor - inner) + contentLength;
    return true;
}

// What X509_verify() checks, over the signed part's bytes as read. Anything
// unusual in the outer encoding goes to X509_verify() on a fully decoded copy
// instead.
int verifySignature(const trevel::IssuedCert& cert, const unsigned char* der, long length,
                    EVP_PKEY* key)
{
    if (X509_ALGOR_cmp(cert.signatureAlgorithm, cert.toBeSigned->signature) != 0)
        return 0;

    const unsigned char* start = nullptr;
    long size = 0;
    if (!signedPartOf(der, length, start, size) || size > INT_MAX) {
        const unsigned char* cursor = der;
        const trevel::X509Ptr full(d2i_X509(nullptr, &cursor, length));
        return full ? X509_verify(full.get(), key) : -1;
    }
    // A SEQUENCE held as ANY is written back exactly as given.
    const std::unique_ptr<ASN1_TYPE, AsnTypeFree> signedPart(ASN1_TYPE_new());
    std::unique_ptr<ASN1_STRING, decltype(&ASN1_STRING_free)> bytes(ASN1_STRING_new(),
                                                                    ASN1_STRING_free);
    if (!signedPart || !bytes || ASN1_STRING_set(bytes.get(), start, static_cast<int>(size)) != 1)
        return -1;
    ASN1_TYPE_set(signedPart.get(), V_ASN1_SEQUENCE, bytes.release());
    return ASN1_item_verify_ex(ASN1_ITEM_rptr(ASN1_ANY), cert.signatureAlgorithm, cert.signature,
                               signedPart.get(), nullptr, key, nullptr, nullptr);
}

bool issuedAndSignedBy(const trevel::IssuedCert& cert, const unsigned char* der, long length,
                       X509* authority)
{
    if (X509_NAME_cmp(cert.toBeSigned->issuer, X509_get_subject_name(authority)) != 0)
        return false;
    EVP_PKEY* key = X509_get0_pubkey(authority);
    return key != nullptr && verifySignature(cert, der, length, key) == 1;
}

// Decodes the list init() read, once; its notices still go to the folder of
// that init() and name it, as they judge the list it was given.
void decodeListOnce(State& s)
{
    if (s.listDecoded)
        return;
    s.listDecoded = true;
    trevel::CaList list = trevel::decodeCaList(s.listFile);
    s.listFile = trevel::CaListFile();
    if (list.damaged > 0)
        trevel::notice(s.folder, "init: " + std::to_string(list.damaged) + " damaged entries of " +
                                     s.listPath + " skipped");
    if (list.readable && list.authorities.empty())
        trevel::notice(s.folder, "init: " + s.listPath +
                                     " lists no certificate: no certification authority is "
                                     "trusted");
    s.authorities = std::move(list.authorities);
    s.bySubject.clear();
    s.confirmed.clear();
    for (const trevel::X509Ptr& authority : s.authorities)
        s.bySubject.emplace(X509_subject_name_hash(authority.get()), authority.get());
}

} // namespace

unsigned char init(char* folder, char* /*reserved*/, unsigned char /*mode*/)
{
    State& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    // Whatever happens below, nothing of an earlier init stays trusted.
    s.bySubject.clear();
    s.confirmed.clear();
    s.authorities.clear();
    s.listFile = trevel::CaListFile();
    s.listPath.clear();
    s.listDecoded = true;
    s.folder = folder != nullptr ? folder : "";
    if (s.folder.empty()) {
        trevel::notice(std::string(), "init: no working folder given");
        return 0;
    }
    if (!isDirectory(s.folder)) {
        trevel::notice(std::string(), "init: the working folder " + s.folder + " is not a folder");
        return 0;
    }

    // The list in force is the one the folder holds now, even if the file
    // changes before the first question.
    s.listPath = s.folder + "/caCertsList";
    s.listFile = trevel::readCaListFile(s.listPath);
    if (!s.listFile.readable)
        trevel::notice(s.folder, "init: " + s.listPath +
                                     " cannot be read: no certification authority is trusted");
    s.listDecoded = !s.listFile.readable;
    return 1;
}

unsigned char setHTTPProxy(char* host, int port, char* user, char* password)
{
    TrevelProxySetting setting = proxySetting(host, port, user, password);
    const std::lock_guard<std::mutex> guard(state().lock);
    state().http = std::move(setting);
    return 1;
}

unsigned char setSOCKSProxy(char* host, int port, char* user, char* password)
{
    TrevelProxySetting setting = proxySetting(host, port, user, password);
    const std::lock_guard<std::mutex> guard(state().lock);
    state().socks = std::move(setting);
    return 1;
}

unsigned char setTCPTimeout(int seconds)
{
    const std::lock_guard<std::mutex> guard(state().lock);
    state().timeoutSeconds = seconds > 0 ? seconds : defaultTimeoutSeconds;
    return 1;
}

unsigned char setCheckCRL(unsigned char check)
{
    const std::lock_guard<std::mutex> guard(state().lock);
    state().checkRevocation = check != 0;
    return 1;
}

unsigned char trustedCA(unsigned char* der, unsigned long length)
{
    trevel::ErrorMark mark;
    State& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    decodeListOnce(s);
    if (der == nullptr || length == 0 || length > static_cast<unsigned long>(LONG_MAX))
        return 0;
    const trevel::IssuedCertPtr cert = trevel::decodeIssuedCert(der, static_cast<long>(length));
    if (!cert)
        return 0;
    // Equal names have equal hashes; the full comparison in issuedAndSignedBy
    // settles the rare different names that share one.
    int hashed = 0;
    const unsigned long issuerHash =
        X509_NAME_hash_ex(cert->toBeSigned->issuer, nullptr, nullptr, &hashed);
    if (hashed != 1)
        return 0;
    const auto candidates = s.bySubject.equal_range(issuerHash);
    for (auto candidate = candidates.first; candidate != candidates.second; ++candidate) {
        if (issuedAndSignedBy(*cert, der, static_cast<long>(length), candidate->second)) {
            rememberConfirmed(s, sha256Of(der, length), candidate->second);
            return 1;
        }
    }
    return 0;
}

trevel::NetworkSettings trevel::networkSettings()
{
    State& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    NetworkSettings settings;
    settings.folder = s.cacheFolder.empty() ? s.folder : s.cacheFolder;
    settings.http = s.http;
    settings.socks = s.socks;
    settings.timeoutSeconds = s.timeoutSeconds;
    settings.check = s.checkRevocation;
    return settings;
}

void trevel::setRevocationCacheFolder(const std::string& folder)
{
    const std::lock_guard<std::mutex> guard(state().lock);
    state().cacheFolder = folder;
}

trevel::X509Ptr trevel::trustedIssuerOf(X509* cert)
{
    State& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    decodeListOnce(s);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &size) == 1) {
        const std::string wanted(reinterpret_cast<const char*>(digest), size);
        for (const auto& [confirmed, authority] : s.confirmed)
            if (confirmed == wanted && X509_up_ref(authority) == 1)
                return X509Ptr(authority);
    }
    EVP_PKEY* key = nullptr;
    const auto candidates = s.bySubject.equal_range(X509_issuer_name_hash(cert));
    for (auto candidate = candidates.first; candidate != candidates.second; ++candidate) {
        if (X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(candidate->second)) !=
            0)
            continue;
        key = X509_get0_pubkey(candidate->second);
        if (key != nullptr && X509_verify(cert, key) == 1 && X509_up_ref(candidate->second) == 1)
            return X509Ptr(candidate->second);
    }
    return X509Ptr();
}

TrevelProxySetting trevelHTTPProxy()
{
    const std::lock_guard<std::mutex> guard(state().lock);
    return state().http;
}

TrevelProxySetting trevelSOCKSProxy()
{
    const std::lock_guard<std::mutex> guard(state().lock);
    return state().socks;
}

std::string trevelFolder()
{
    const std::lock_guard<std::mutex> guard(state().lock);
    return state().folder;
}
