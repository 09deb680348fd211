// The device's side of signing: finding the key and certificate named by a
// CKA_ID on the open session, and signing a hash with that key.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>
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
// makes it, at most kvSignatureMax bytes. False with ErrNum set
// (kvNoMatchingKey when no key matches, CKR_KEY_SIZE_RANGE for a key over 4096 bits, else the code
// of the failed call).
bool signHash(const char* place, const std::string& id, const unsigned char* hash,
              const char* algorithm, std::vector<unsigned char>& signature);

// The one way the engine has a signer's SHA-256 `hash` signed: the device
// signs it (kvSignHashSized, logged under "kvSignHash"), then the signature
// is verified against the DigestInfo with the public key of `cert`, the
// certificate that will name the signer. A key that is not the
// certificate's (another key under the same CKA_ID, a longer key) is
// refused with KVERR_KEY_CERT_MISMATCH before its signature reaches any
// file. The signature comes back as long as the certificate's modulus: a
// device that drops leading zero bytes gets them back. False with ErrNum
// set.
bool signForCertificate(const std::string& id, const unsigned char* hash, X509* cert,
                        std::vector<unsigned char>& signature);

// The hash length the DigestInfo of `algorithm` carries: 32 for "SHA256",
// else 20.
unsigned char hashLengthOf(const char* algorithm);

} // namespace kv::sign
