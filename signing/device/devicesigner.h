// Signers made by the device: OpenSSL builds the SignerInfo, the device
// makes its signature. OpenSSL 3 has no hook for its signing step, so the
// signer is added without signing and the device's signature value is set on
// it afterwards.
#pragma once

#include <cstddef>
#include <vector>

#include <openssl/cms.h>
#include <openssl/x509.h>

namespace kv::sign {

// SHA-256 of the certificate's DER; empty when it cannot be encoded.
std::vector<unsigned char> certificateHash(X509* cert);

// The value of the signing certificate v2 attribute for `cert`: one
// ESSCertIDv2 with the 32-byte `certHash`, the issuer as a directoryName and
// the serial number.
std::vector<unsigned char> signingCertificateV2(X509* cert, const unsigned char* certHash);

// The signed attributes as the SET the signature covers, in DER order.
std::vector<unsigned char> signedAttributesDer(CMS_SignerInfo* signer);

// Adds a SHA-256 signer for `cert` with every attribute of the final signer
// (content type, signing time now, signing certificate v2) and placeholders of
// the final sizes for the message digest and the signature, so that the
// structure encodes to its final length before the content is read. The
// certificate goes into the SignedData unless it is there already.
CMS_SignerInfo* addSigner(CMS_ContentInfo* cms, X509* cert, unsigned int flags);

// Replaces the signer's message digest.
bool setMessageDigest(CMS_SignerInfo* signer, const unsigned char* digest, std::size_t length);

// The signer function: adds the signing time if missing and the signing
// certificate v2 attribute, and has the device sign the signed attributes
// with the key named by getCKAID(). ErrNum is left by the device on failure.
bool signWithDevice(CMS_SignerInfo* signer);

// Whether the SignedData already holds this certificate.
bool holdsCertificate(CMS_ContentInfo* cms, X509* cert);

} // namespace kv::sign
