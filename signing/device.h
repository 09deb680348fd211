// The device's side of signing: finding the key and certificate named by a
// CKA_ID on the open session, and signing a hash with that key.
#pragma once

#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace kv::sign {

// Logs "<call>, retcode:0x<hex>" under `place`, the form the signing
// functions log failed module calls in.
void logCall(const char* place, const char* call, CK_RV rv);

// The private key and the certificate whose CKA_ID is `id`: objects of other
// classes are passed over, a later object replaces an earlier one of its
// class. False, with the code in ErrNum and the call logged, when a module
// call fails.
struct DeviceObjects
{
    bool haveKey = false;
    std::vector<unsigned char> certificate;
};
bool findKeyAndCertificate(const char* place, const std::string& id, DeviceObjects& found);

// The first certificate whose CKA_ID is `id` (empty when there is none).
// False, with the code in ErrNum, when a module call fails.
bool findCertificate(const char* place, const std::string& id, std::vector<unsigned char>& der);

// Signs the DigestInfo of `hash` for `algorithm` ("SHA256", "SHA1", other:
// RIPEMD-160) with the private key whose CKA_ID is `id`, through
// C_SignInit/C_Sign with CKM_RSA_PKCS. The signature is as long as the key
// makes it. False with ErrNum set (1000 when no key matches, else the code
// of the failed call).
bool signHash(const char* place, const std::string& id, const unsigned char* hash,
              const char* algorithm, std::vector<unsigned char>& signature);

// The hash length the DigestInfo of `algorithm` carries: 32 for "SHA256",
// else 20.
unsigned char hashLengthOf(const char* algorithm);

// Number for ErrNum when no private key carries the identifier.
constexpr unsigned long kNoMatchingKey = 1000;

} // namespace kv::sign
