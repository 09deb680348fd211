// The DigestInfo the device signs with CKM_RSA_PKCS, and SHA-256 of a buffer.
#include <cstring>

#include <openssl/sha.h>

#include "signing/kvsign.h"

namespace {

struct DigestPrefix
{
    const char* name;
    unsigned char bytes[15];
    unsigned char size;
};

// The AlgorithmIdentifier part of the DigestInfo prefix: SEQUENCE { OID, NULL }.
constexpr DigestPrefix kSha256{
    "SHA256",
    {0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00},
    15};
constexpr DigestPrefix kSha1{
    "SHA1", {0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00}, 11};
constexpr DigestPrefix kRipemd160{
    "RIPEMD160", {0x30, 0x09, 0x06, 0x05, 0x2B, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00}, 11};

const DigestPrefix& prefixFor(const char* algorithm)
{
    if (algorithm != nullptr && std::strcmp(algorithm, kSha256.name) == 0)
        return kSha256;
    if (algorithm != nullptr && std::strcmp(algorithm, kSha1.name) == 0)
        return kSha1;
    return kRipemd160;
}

// The DigestInfo of the longest hash we know (SHA-512) still has one-byte
// lengths; anything longer would need the long form these prefixes lack.
constexpr unsigned kLongestHash = 64;

} // namespace

void MakeDigestInfo(unsigned char* hash, unsigned char hashLen, unsigned char* out,
                    unsigned char* outLen, char* hashAlgorithm)
{
    if (outLen == nullptr)
        return;
    *outLen = 0;
    if (hash == nullptr || out == nullptr || hashLen > kLongestHash)
        return;
    const DigestPrefix& prefix = prefixFor(hashAlgorithm);
    // SEQUENCE { algorithm, OCTET STRING hash }
    unsigned char* at = out;
    *at++ = 0x30;
    *at++ = static_cast<unsigned char>(prefix.size + 2 + hashLen);
    std::memcpy(at, prefix.bytes, prefix.size);
    at += prefix.size;
    *at++ = 0x04;
    *at++ = hashLen;
    std::memcpy(at, hash, hashLen);
    at += hashLen;
    *outLen = static_cast<unsigned char>(at - out);
}

void makehash256frombuffer(unsigned char* buffer, int length, char* hash)
{
    if (hash == nullptr)
        return;
    if (buffer == nullptr || length < 0)
        length = 0;
    static const unsigned char empty = 0;
    SHA256(buffer != nullptr ? buffer : &empty, static_cast<std::size_t>(length),
           reinterpret_cast<unsigned char*>(hash));
}

namespace kv::sign {

unsigned char hashLengthOf(const char* algorithm)
{
    return &prefixFor(algorithm) == &kSha256 ? 32 : 20;
}

} // namespace kv::sign
