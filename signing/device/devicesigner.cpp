/*
 * Puts together CMS signers with OpenSSL and fills them with signatures that the device computes.
 * addSigner attaches a signer holding dummy digest and signature values; the caller then stores
 * the real digest with setMessageDigest and calls signWithDevice last, since a later change to a
 * signed attribute would invalidate the signature. All state sits in the CMS_SignerInfo, which
 * belongs to its CMS_ContentInfo, so a signer pointer is good only while that structure lives.
 */
#include "device/devicesigner.h"

#include <algorithm>
#include <string>

#include <openssl/err.h>
#include <openssl/sha.h>

#include "cardlib/kvP11.h"
#include "cardlib/sslowners.h"
#include "device/tokenkey.h"
#include "signing/kvsign.h"
#include "writing/derbuilder.h"

namespace kv::sign {

namespace {

constexpr std::size_t kSha256Length = 32;

// A null output pointer makes the i2d function allocate the buffer itself. The owner frees it on
// each return, after the bytes have been copied into the result; an empty result means the
// encoding failed.
template <typename T, typename Encode> std::vector<unsigned char> encoded(T* object, Encode encode)
{
    unsigned char* raw = nullptr;
    const int length = encode(object, &raw);
    ssl::OpenSslBytes owner(raw);
    if (length <= 0 || raw == nullptr)
        return {};
    return {raw, raw + length};
}

AdataPtr recordOf(const std::vector<unsigned char>& bytes)
{
    return der::create(bytes.data(), bytes.size(), bytes.size());
}

// The pointer is borrowed from the signer and must not be freed. It is null when no certificate
// has been tied to the signer, as with one just parsed from a file.
X509* signerCertificate(CMS_SignerInfo* signer)
{
    X509* cert = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, &cert, nullptr, nullptr);
    return cert;
}

// Removes every signed attribute of this type.
void dropSignedAttributes(CMS_SignerInfo* signer, int nid)
{
    // Deleting shifts the later indexes down, so each search starts again from -1. The deleted
    // attribute passes to the caller, hence the free.
    for (int at = CMS_signed_get_attr_by_NID(signer, nid, -1); at >= 0;
         at = CMS_signed_get_attr_by_NID(signer, nid, -1))
        X509_ATTRIBUTE_free(CMS_signed_delete_attr(signer, at));
}

bool addSigningTime(CMS_SignerInfo* signer)
{
    // The type is taken from the time itself, because it is a UTCTime up to 2049 and a
    // GeneralizedTime after that. The add1 call copies the value.
    ssl::AsnTimePtr now(X509_gmtime_adj(nullptr, 0));
    return now && CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, now->type, now.get(),
                                              -1) == 1;
}

bool setSignature(CMS_SignerInfo* signer, const std::vector<unsigned char>& value)
{
    // Points into the signer; ASN1_STRING_set copies the new bytes over the old ones, so `value`
    // need not outlive the call.
    ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(signer);
    return signature != nullptr &&
           ASN1_STRING_set(signature, value.data(), static_cast<int>(value.size())) == 1;
}

} // namespace

std::vector<unsigned char> certificateHash(X509* cert)
{
    const std::vector<unsigned char> der = encoded(cert, i2d_X509);
    if (der.empty())
        return {};
    std::vector<unsigned char> hash(kSha256Length);
    SHA256(der.data(), der.size(), hash.data());
    return hash;
}

// Of the three nested sequences round the hash, the outermost is the attribute value, the next the
// list of certificates and the innermost the one ESSCertIDv2. Tag 0xA4 is the constructed context
// tag [4], directoryName. Exactly 32 bytes are read from `certHash`.
std::vector<unsigned char> signingCertificateV2(X509* cert, const unsigned char* certHash)
{
    const std::vector<unsigned char> issuer = encoded(X509_get_issuer_name(cert), i2d_X509_NAME);
    const std::vector<unsigned char> serial =
        encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER);
    if (issuer.empty() || serial.empty())
        return {};
    // SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2 }
    // ESSCertIDv2 ::= SEQUENCE { certHash OCTET STRING,
    //                            issuerSerial SEQUENCE { GeneralNames, serial } }
    // hashAlgorithm is left out: SHA-256 is its default.
    AdataPtr value = der::sequence(der::sequence(der::sequence(
        der::tlv(0x04, der::create(certHash, kSha256Length, kSha256Length)),
        der::sequence(der::sequence(der::tlv(0xA4, recordOf(issuer))), recordOf(serial)))));
    return der::bytesOf(*value);
}

// The SignerInfo stores these attributes under an implicit [0] tag, but the signature is computed
// over a plain SET, so they are encoded again here.
std::vector<unsigned char> signedAttributesDer(CMS_SignerInfo* signer)
{
    std::vector<AdataPtr> attributes;
    const int count = CMS_signed_get_attr_count(signer);
    for (int at = 0; at < count; ++at) {
        const std::vector<unsigned char> attribute =
            encoded(CMS_signed_get_attr(signer, at), i2d_X509_ATTRIBUTE);
        // One attribute that fails to encode empties the whole result, so a partial set never gets
        // signed.
        if (attribute.empty())
            return {};
        attributes.push_back(recordOf(attribute));
    }
    return der::bytesOf(*der::sortedSet(std::move(attributes)));
}

bool holdsCertificate(CMS_ContentInfo* cms, X509* cert)
{
    // The get1 call returns a stack of its own that has to be released, or null when there are no
    // certificates, which the loop condition covers.
    ssl::X509StackPtr certs(CMS_get1_certs(cms));
    for (int at = 0; certs && at < sk_X509_num(certs.get()); ++at)
        if (X509_cmp(sk_X509_value(certs.get(), at), cert) == 0)
            return true;
    return false;
}

CMS_SignerInfo* addSigner(CMS_ContentInfo* cms, X509* cert, unsigned int flags)
{
    // OpenSSL wants a key whose public half matches the certificate; the
    // certificate's own public key is that, and never signs anything.
    EVP_PKEY* publicKey = X509_get0_pubkey(cert);
    if (publicKey == nullptr)
        return nullptr;
    // OpenSSL 3.0 refuses to add a certificate that is already there.
    if (holdsCertificate(cms, cert))
        flags |= CMS_NOCERTS;
    // CMS_PARTIAL keeps OpenSSL from finalizing the signer, so attributes can still be added and
    // signWithDevice can finish it.
    CMS_SignerInfo* signer =
        CMS_add1_signer(cms, cert, publicKey, EVP_sha256(), flags | CMS_PARTIAL | CMS_NOSMIMECAP);
    if (signer == nullptr)
        return nullptr;

    std::vector<unsigned char> certHash = certificateHash(cert);
    const std::vector<unsigned char> placeholderDigest(kSha256Length, 0);
    // For a 2048-bit RSA key this is 256 zero bytes. signForCertificate pads a shorter device
    // signature to the same size, so the encoded length holds.
    const std::vector<unsigned char> placeholderSignature(
        static_cast<std::size_t>(std::max(EVP_PKEY_get_size(publicKey), 0)), 0);
    const bool built =
        !certHash.empty() &&
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                    const_cast<ASN1_OBJECT*>(CMS_get0_eContentType(cms)),
                                    -1) == 1 &&
        addSigningTime(signer) &&
        setMessageDigest(signer, placeholderDigest.data(), placeholderDigest.size()) &&
        kvadd_signed_seq2string(signer, reinterpret_cast<char*>(certHash.data())) == 0 &&
        setSignature(signer, placeholderSignature);
    // After a failure the incomplete signer is still inside `cms`, so the caller has to give up
    // the whole structure.
    return built ? signer : nullptr;
}

bool setMessageDigest(CMS_SignerInfo* signer, const unsigned char* digest, std::size_t length)
{
    // The old digest, such as the zero placeholder, goes first so that just one remains.
    dropSignedAttributes(signer, NID_pkcs9_messageDigest);
    return CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest,
                                       static_cast<int>(length)) == 1;
}

bool signWithDevice(CMS_SignerInfo* signer)
{
    X509* cert = signerCertificate(signer);
    if (cert == nullptr)
        return false;
    std::vector<unsigned char> certHash = certificateHash(cert);
    if (certHash.empty())
        return false;
    // A time set by addSigner is kept, so signing does not change the length of the structure.
    if (CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1) < 0 &&
        !addSigningTime(signer))
        return false;
    if (kvadd_signed_seq2string(signer, reinterpret_cast<char*>(certHash.data())) != 0)
        return false;
    // Has to follow the attribute changes above, because these bytes are what gets signed. The
    // content itself is covered only through the message digest attribute.
    const std::vector<unsigned char> attributes = signedAttributesDer(signer);
    if (attributes.empty())
        return false;
    unsigned char attributesHash[kSha256Length];
    SHA256(attributes.data(), attributes.size(), attributesHash);
    std::vector<unsigned char> signature;
    // Uses the identifier stored earlier by begin(). The signature is set only after
    // signForCertificate has verified it with the certificate's key.
    return signForCertificate(getCKAID(), attributesHash, cert, signature) &&
           setSignature(signer, signature);
}

} // namespace kv::sign

// Despite its char type, `certHash` is 32 raw bytes and not a NUL-terminated text.
int kvadd_signed_seq2string(CMS_SignerInfo* signer, char* certHash)
{
    if (signer == nullptr || certHash == nullptr)
        return -1;
    X509* cert = kv::sign::signerCertificate(signer);
    if (cert == nullptr)
        return -1;
    // Built before the old attribute is dropped, so a failure here leaves the signer as it was.
    const std::vector<unsigned char> value =
        kv::sign::signingCertificateV2(cert, reinterpret_cast<unsigned char*>(certHash));
    if (value.empty())
        return -1;
    // Exactly one: a signer signed again keeps one attribute, not two.
    kv::sign::dropSignedAttributes(signer, NID_id_smime_aa_signingCertificateV2);
    const bool added =
        CMS_signed_add1_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE,
                                    value.data(), static_cast<int>(value.size())) == 1;
    ERR_clear_error();
    return added ? 0 : -1;
}
