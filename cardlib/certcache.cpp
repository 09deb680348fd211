#include "certcache.h"

#include <array>
#include <cstring>
#include <vector>

namespace kv::cert {

namespace {

// More certificates than a signature device holds, so that the reading and
// the details pages after it share one decoding per certificate.
constexpr std::size_t kEntries = 64;
// Device certificates are a few kilobytes; larger inputs are not kept.
constexpr std::size_t kLargestKept = 64 * 1024;

struct Entry
{
    std::vector<unsigned char> bytes;
    X509Ptr cert;
    bool fromDer = false;
};

struct Cache
{
    std::array<Entry, kEntries> entries;
    std::size_t next = 0; // the slot written next: the oldest entry
};
Cache cache;

X509Ptr share(X509* cert)
{
    X509_up_ref(cert);
    return X509Ptr(cert);
}

} // namespace

X509Ptr recallDecoded(const unsigned char* data, std::size_t length, bool derOnly)
{
    // Newest first: a run of questions is about the certificate just seen.
    for (std::size_t i = 1; i <= kEntries; ++i) {
        const Entry& entry = cache.entries[(cache.next + kEntries - i) % kEntries];
        if (!entry.cert)
            break; // the cache is filled in order; nothing older
        if (entry.bytes.size() == length && (!derOnly || entry.fromDer) &&
            std::memcmp(entry.bytes.data(), data, length) == 0)
            return share(entry.cert.get());
    }
    return nullptr;
}

void rememberDecoded(const unsigned char* data, std::size_t length, X509* cert, bool fromDer)
{
    if (cert == nullptr || length > kLargestKept)
        return;
    Entry& entry = cache.entries[cache.next];
    entry.bytes.assign(data, data + length);
    entry.cert = share(cert);
    entry.fromDer = fromDer;
    cache.next = (cache.next + 1) % kEntries;
}

void forgetDecoded()
{
    for (Entry& entry : cache.entries) {
        entry.cert.reset();
        entry.bytes.clear();
    }
    cache.next = 0;
}

} // namespace kv::cert
