// Counter-signing a signer of a signed file with the device key. OpenSSL
// has no function that makes a counter-signature, so its SignerInfo is built
// with our DER builder and added to the counter-signed signer as an unsigned
// attribute.
#include <cstring>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include "derbuilder.h"
#include "device.h"
#include "kvP11.h"
#include "kvsign.h"
#include "operation.h"
#include "signedupdate.h"
#include "signer.h"
#include "utility.h"

using namespace kv::sign;

namespace {

constexpr const char* kPlace = "kvAddCounterSignLite";

// With a null `raw`, the OpenSSL encoder allocates the buffer itself; `owner` releases it on each
// way out. A failed encoding gives null.
template <typename T, typename Encode> AdataPtr encoded(T* object, Encode encode)
{
    unsigned char* raw = nullptr;
    const int length = encode(object, &raw);
    OpenSslBytes owner(raw);
    if (length <= 0 || raw == nullptr)
        return nullptr;
    return CreateADATA(raw, static_cast<unsigned long>(length), static_cast<unsigned long>(length));
}

AdataPtr oid(int nid)
{
    return encoded(OBJ_nid2obj(nid), i2d_ASN1_OBJECT);
}

// The bytes are already a complete DER element, so no tag or length is put around them.
AdataPtr record(const std::vector<unsigned char>& bytes)
{
    return CreateADATA(bytes.data(), bytes.size(), bytes.size());
}

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF value }
AdataPtr attribute(int nid, AdataPtr value)
{
    return SEQUENCE(oid(nid), SET(std::move(value)));
}

// A certificate as bytes, DER or PEM.
X509Ptr certificateFromBytes(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return nullptr;
    // d2i_X509() moves `at`, not `bytes`, so the PEM attempt below starts again from the
    // beginning.
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    X509Ptr cert(d2i_X509(nullptr, &at, length));
    if (!cert) {
        BioPtr bio(BIO_new_mem_buf(bytes, length));
        cert.reset(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    // A PEM certificate first fails as DER, which leaves errors in OpenSSL's queue even though the
    // result is good; they are dropped here.
    ERR_clear_error();
    return cert;
}

// The counter-signature: a SignerInfo over the signature value of the
// counter-signed signer, signed by the device. Empty with ErrNum set on
// failure.
std::vector<unsigned char> counterSignature(const std::string& id, X509* cert,
                                            const ASN1_OCTET_STRING* signedValue)
{
    // The message digest of a counter-signature is the hash of the other signer's signature value,
    // not of the file's content.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(ASN1_STRING_get0_data(signedValue),
           static_cast<std::size_t>(ASN1_STRING_length(signedValue)), digest);
    const std::vector<unsigned char> certHash = certificateHash(cert);
    AsnTimePtr now(X509_gmtime_adj(nullptr, 0));
    // Both are needed below: the hash goes into the signing certificate attribute, and the time is
    // encoded as the signing time.
    if (certHash.empty() || !now)
        return {};
    const std::vector<unsigned char> essValue = signingCertificateV2(cert, certHash.data());

    std::vector<AdataPtr> attributes;
    attributes.push_back(attribute(NID_pkcs9_signingTime, encoded(now.get(), i2d_ASN1_TIME)));
    attributes.push_back(attribute(
        NID_pkcs9_messageDigest, var_tlv(0x04, CreateADATA(digest, sizeof digest, sizeof digest))));
    attributes.push_back(attribute(NID_id_smime_aa_signingCertificateV2, record(essValue)));
    // DER wants the elements of a SET OF in sorted order. The same bytes are hashed below and
    // later placed in the SignerInfo, so the order must be settled before the hash is taken.
    AdataPtr signedAttributes = kv::der::sortedSet(std::move(attributes));

    unsigned char attributesHash[SHA256_DIGEST_LENGTH];
    // The hash has to be taken while the attributes still carry the SET tag 0x31, since CMS
    // defines the signature over that form. Hashing after the first byte becomes 0xA0 would give a
    // signature that does not verify.
    SHA256(signedAttributes->data.get(), signedAttributes->length, attributesHash);
    std::vector<unsigned char> signature;
    if (!signForCertificate(id, attributesHash, cert, signature))
        return {};

    // In the SignerInfo the SET is tagged [0] IMPLICIT.
    signedAttributes->data[0] = 0xA0;
    // Version 1 goes with a signer identified by issuer and serial number, as it is below.
    unsigned char version = 1;
    // The order of the fields is fixed by CMS: version, signer identifier, digest algorithm,
    // signed attributes, signature algorithm, signature. The algorithms are written as constants,
    // SHA-256 and RSA, so they hold only while the hashes above are SHA-256 and the device key is
    // RSA. Tag 0x05 is the NULL parameter of the RSA algorithm, and 0x04 the OCTET STRING around
    // the signature.
    AdataPtr signerInfo =
        SEQUENCE(_INTEGER(&version, 1),
                 SEQUENCE(encoded(X509_get_issuer_name(cert), i2d_X509_NAME),
                          encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER)),
                 SEQUENCE(oid(NID_sha256)), std::move(signedAttributes),
                 SEQUENCE(oid(NID_rsaEncryption), var_tlv(0x05)), var_tlv(0x04, record(signature)));
    return kv::der::bytesOf(*signerInfo);
}

// Two certificates take part: `signerCert` belongs to the device key that signs now,
// `counterSignedCert` picks the signer in the file whose signature is counter-signed. The
// SignerInfo is built and attached in memory before the file is replaced, so an earlier failure
// returns without reaching the writing step.
int counterSign(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                char* counterSignedCert)
{
    std::string id;
    if (!begin(ckaId, id))
        return -1;
    X509Ptr cert = certificateFromBytes(signerCert, signerCertLen);
    // The date check takes PEM text, so a certificate given as DER is converted first. An
    // unreadable certificate also ends as an empty text, and one test covers both failures.
    const std::string pem = cert ? pemOf(cert.get()) : std::string();
    if (pem.empty()) {
        ErrNum = KVERR_FORMAT_CONVERSION;
        return -1;
    }
    if (CheckCertDate(const_cast<char*>(pem.c_str())) != 0) {
        logit(kPlace, "ERR_CERT_EXPIRED");
        ErrNum = KVERR_CERT_EXPIRED;
        return -1;
    }
    // This certificate comes without a length and is measured with strlen, so it has to be
    // NUL-terminated text, that is PEM.
    X509Ptr target = counterSignedCert != nullptr
                         ? certificateFromBytes(counterSignedCert,
                                                static_cast<int>(std::strlen(counterSignedCert)))
                         : nullptr;
    if (!target) {
        logit(kPlace, "ERR_GETTING_CERTIFICATE");
        ErrNum = KVERR_READ_TOKEN_CERT;
        return -1;
    }
    SignedFileInMemory file;
    if (!loadSignedFile(signedFile, file))
        return -1;

    CMS_SignerInfo* counterSigned = nullptr;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(file.cms.get());
    // The comparison returns 0 for a match, and the loop stops at the first one. A file without
    // signers never enters the loop and ends in the error below.
    for (int at = 0; at < sk_CMS_SignerInfo_num(signers) && counterSigned == nullptr; ++at)
        if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(signers, at), target.get()) == 0)
            counterSigned = sk_CMS_SignerInfo_value(signers, at);
    if (counterSigned == nullptr) {
        ErrNum = KVERR_READ_SIGNER;
        return -1;
    }
    // The signature value still belongs to the signer in `file`, which therefore has to outlive
    // this call.
    const std::vector<unsigned char> value =
        counterSignature(id, cert.get(), CMS_SignerInfo_get0_signature(counterSigned));
    if (value.empty()) {
        // A more precise code set while signing is kept; the general one only fills the gap, for
        // example when the certificate could not be hashed and no code was set.
        if (ErrNum == 0)
            ErrNum = KVERR_COUNTERSIGN;
        return -1;
    }
    // The counter-signer's certificate goes along, so that the
    // counter-signature can be checked from the file alone.
    if (CMS_unsigned_add1_attr_by_NID(counterSigned, NID_pkcs9_countersignature, V_ASN1_SEQUENCE,
                                      value.data(), static_cast<int>(value.size())) != 1 ||
        (!holdsCertificate(file.cms.get(), cert.get()) &&
         CMS_add1_cert(file.cms.get(), cert.get()) != 1)) {
        ERR_clear_error();
        ErrNum = KVERR_COUNTERSIGN;
        return -1;
    }
    // The counter-signature is already made and sits in an unsigned attribute, which the signer's
    // own signature does not cover. The callback therefore has nothing to sign, ignores the hash
    // and just reports success.
    const WriteOutcome outcome = replaceSignedFile(
        signedFile, file, false, [](const unsigned char*, std::size_t) { return true; });
    reportOutcome(outcome);
    return outcome == WriteOutcome::Done ? 0 : -1;
}

} // namespace

int kvAddCounterSignLite(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                         char* counterSignedCert)
{
    // As in the other signing calls, running out of memory is turned into an error code before it
    // can leave the library.
    try {
        return counterSign(signerCert, signerCertLen, ckaId, signedFile, counterSignedCert);
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
}
