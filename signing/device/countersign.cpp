// Counter-signing a signer of a signed file with the device key. OpenSSL
// has no function that makes a counter-signature, so its SignerInfo is built
// with our DER builder and added to the counter-signed signer as an unsigned
// attribute.
#include <cstring>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include "cardlib/kvP11.h"
#include "device/devicesigner.h"
#include "device/operationsteps.h"
#include "device/tokenkey.h"
#include "logging/logit.h"
#include "reading/certencoding.h"
#include "signing/kvsign.h"
#include "writing/derbuilder.h"
#include "writing/plannedchanges.h"
#include "writing/splicedreplace.h"

using namespace kv::sign;
namespace der = kv::der;

namespace {

// Entries made on the way from kvAddCounterSignAt are logged under this name too.
constexpr const char* kPlace = "kvAddCounterSignLite";

// Given a null output pointer, the i2d function allocates the buffer itself; `owner` frees it on
// every return. The result is null when the encoder reports no bytes.
template <typename T, typename Encode> AdataPtr encoded(T* object, Encode encode)
{
    unsigned char* raw = nullptr;
    const int length = encode(object, &raw);
    kv::ssl::OpenSslBytes owner(raw);
    if (length <= 0 || raw == nullptr)
        return nullptr;
    return der::create(raw, static_cast<unsigned long>(length), static_cast<unsigned long>(length));
}

AdataPtr oid(int nid)
{
    return encoded(OBJ_nid2obj(nid), i2d_ASN1_OBJECT);
}

AdataPtr record(const std::vector<unsigned char>& bytes)
{
    return der::create(bytes.data(), bytes.size(), bytes.size());
}

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF value }
AdataPtr attribute(int nid, AdataPtr value)
{
    // `value` has to be a complete element with its own tag and length, because only the SET and
    // SEQUENCE headers are added here.
    return der::sequence(oid(nid), der::set(std::move(value)));
}

// A certificate as bytes, DER or PEM.
kv::ssl::X509Ptr certificateFromBytes(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return nullptr;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    // DER is tried first. d2i_X509 moves `at`, so the PEM attempt starts again from `bytes`.
    kv::ssl::X509Ptr cert(d2i_X509(nullptr, &at, length));
    if (!cert) {
        kv::ssl::BioPtr bio(BIO_new_mem_buf(bytes, length));
        cert.reset(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    ERR_clear_error();
    return cert;
}

// The counter-signature: a SignerInfo over the signature value of the
// counter-signed signer, signed by the device. Empty with ErrNum set on
// failure.
std::vector<unsigned char> counterSignature(const std::string& id, X509* cert,
                                            const ASN1_OCTET_STRING* signedValue)
{
    // The hash covers only the content bytes of the signature's OCTET STRING, without tag and
    // length, as CMS defines it for counter-signatures.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(ASN1_STRING_get0_data(signedValue),
           static_cast<std::size_t>(ASN1_STRING_length(signedValue)), digest);
    const std::vector<unsigned char> certHash = certificateHash(cert);
    kv::ssl::AsnTimePtr now(X509_gmtime_adj(nullptr, 0));
    // No number is set on this path; counterSign supplies one when it gets an empty result.
    if (certHash.empty() || !now)
        return {};
    const std::vector<unsigned char> essValue = signingCertificateV2(cert, certHash.data());

    // A counter-signature carries no contentType attribute: CMS forbids it there, as what is
    // signed is a signature value and not typed content.
    std::vector<AdataPtr> attributes;
    attributes.push_back(attribute(NID_pkcs9_signingTime, encoded(now.get(), i2d_ASN1_TIME)));
    // For the 32-byte digest the OCTET STRING is 04 20 plus 32 bytes, 34 in all; the SET around it
    // takes 36. With the 11-byte identifier the SEQUENCE holds 47 bytes and begins 30 2F.
    attributes.push_back(
        attribute(NID_pkcs9_messageDigest,
                  der::tlv(0x04, der::create(digest, sizeof digest, sizeof digest))));
    attributes.push_back(attribute(NID_id_smime_aa_signingCertificateV2, record(essValue)));
    AdataPtr signedAttributes = der::sortedSet(std::move(attributes));

    unsigned char attributesHash[SHA256_DIGEST_LENGTH];
    // The signature is made over the attributes as a DER SET OF with tag 0x31, so hashing has to
    // come before the tag is changed below, and the sorting before the hashing. A verifier
    // restores the SET tag and gets the same bytes.
    SHA256(signedAttributes->data.get(), signedAttributes->length, attributesHash);
    std::vector<unsigned char> signature;
    if (!signForCertificate(id, attributesHash, cert, signature))
        return {};

    // In the SignerInfo the SET is tagged [0] IMPLICIT.
    signedAttributes->data[0] = 0xA0;
    // Version 1 goes with a signer named by issuer and serial number, as is done here.
    unsigned char version = 1;
    // The order of the parts is fixed by the SignerInfo syntax: version, signer identifier, digest
    // algorithm, signed attributes, signature algorithm, signature. der::tlv(0x05) without parts
    // gives the NULL parameters of rsaEncryption, the bytes 05 00.
    AdataPtr signerInfo = der::sequence(
        der::integer(&version, 1),
        der::sequence(encoded(X509_get_issuer_name(cert), i2d_X509_NAME),
                      encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER)),
        der::sequence(oid(NID_sha256)), std::move(signedAttributes),
        der::sequence(oid(NID_rsaEncryption), der::tlv(0x05)), der::tlv(0x04, record(signature)));
    return der::bytesOf(*signerInfo);
}

// Which signer to counter-sign: the one at an index, or the first whose
// certificate is given.
struct Target
{
    // Borrowed from the caller, which keeps the certificate alive. When it is set the index is
    // ignored.
    X509* cert = nullptr;
    int index = -1;
};

// The index of the chosen signer in the file's order; -1 with ErrNum set.
int chosenSigner(CMS_ContentInfo* cms, const Target& target)
{
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    const int count = sk_CMS_SignerInfo_num(signers);
    // With two signers the indexes 0 and 1 are accepted; 2 falls through to the error below.
    if (target.cert == nullptr) {
        if (target.index >= 0 && target.index < count)
            return target.index;
    } else {
        for (int at = 0; at < count; ++at)
            if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(signers, at), target.cert) == 0)
                return at;
    }
    ErrNum = KVERR_READ_SIGNER;
    return -1;
}

// Checks the counter-signer's certificate; null with ErrNum set.
kv::ssl::X509Ptr validCounterSigner(const char* signerCert, int signerCertLen)
{
    // The certificate may come as DER or PEM, but CheckCertDate reads PEM text only, so it is
    // converted before the check.
    kv::ssl::X509Ptr cert = certificateFromBytes(signerCert, signerCertLen);
    const std::string pem = cert ? pemOf(cert.get()) : std::string();
    if (pem.empty()) {
        ErrNum = KVERR_FORMAT_CONVERSION;
        return nullptr;
    }
    // Any nonzero result counts as expired here, including a certificate that is not valid yet.
    if (CheckCertDate(const_cast<char*>(pem.c_str())) != 0) {
        logit(kPlace, "ERR_CERT_EXPIRED");
        ErrNum = KVERR_CERT_EXPIRED;
        return nullptr;
    }
    return cert;
}

// Signs first and touches the file last: the signer is chosen in the decoded CMS, the device signs
// its signature value, and only then are the insertions planned and the file replaced. A failure
// in the earlier steps returns before replaceSpliced is called.
int counterSign(const std::string& id, X509* cert, char* signedFile, const Target& target)
{
    SignedFileInMemory file;
    SignedLayout layout;
    if (!loadSignedFile(signedFile, file) || !layoutOf(file, layout))
        return -1;
    const int index = chosenSigner(file.cms.get(), target);
    if (index < 0)
        return -1;
    // The index comes from OpenSSL's list of signers but is used on the separately read layout, so
    // it has to exist in both.
    if (static_cast<std::size_t>(index) >= layout.signers.size()) {
        ErrNum = KVERR_UNPACK_CMS;
        return -1;
    }
    // This pointer belongs to file.cms and must not be freed or used after `file` is gone.
    CMS_SignerInfo* counterSigned =
        sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(file.cms.get()), index);
    const std::vector<unsigned char> value =
        counterSignature(id, cert, CMS_SignerInfo_get0_signature(counterSigned));
    if (value.empty()) {
        // A number already set is kept, as it tells more than the general one.
        if (ErrNum == 0)
            ErrNum = KVERR_COUNTERSIGN;
        return -1;
    }
    // The counter-signer's certificate goes along, so that the
    // counter-signature can be checked from the file alone. The
    // counter-signed signer keeps every byte its signature covers.
    SignedSplice splice(*file.input.source, layout);
    if (!splice.addCounterSignature(static_cast<std::size_t>(index), value) ||
        !splice.addCertificate(derOf(cert))) {
        ErrNum = KVERR_COUNTERSIGN;
        return -1;
    }
    // No digest context is passed and the callback does nothing, because the signature is already
    // complete; the content need not be hashed while the file is written.
    const WriteOutcome outcome =
        replaceSpliced(signedFile, file, layout, splice.finishPlan(), nullptr, [] { return true; });
    reportOutcome(outcome);
    return outcome == WriteOutcome::Done ? 0 : -1;
}

// A negative index means that the signer is chosen by counterSignedCert; otherwise that argument
// is not looked at. The counter-signer's own certificate is checked before either.
int counterSignChecked(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                       const char* counterSignedCert, int index)
{
    std::string id;
    if (!begin(ckaId, id))
        return -1;
    kv::ssl::X509Ptr cert = validCounterSigner(signerCert, signerCertLen);
    if (!cert)
        return -1;
    // Owns the certificate that Target only points to, so it has to live until counterSign
    // returns.
    kv::ssl::X509Ptr targetCert;
    if (index < 0) {
        // The length is taken with strlen, so counterSignedCert has to be NUL-terminated text,
        // such as PEM.
        targetCert = counterSignedCert != nullptr
                         ? certificateFromBytes(counterSignedCert,
                                                static_cast<int>(std::strlen(counterSignedCert)))
                         : nullptr;
        if (!targetCert) {
            logit(kPlace, "ERR_GETTING_CERTIFICATE");
            ErrNum = KVERR_READ_TOKEN_CERT;
            return -1;
        }
    }
    return counterSign(id, cert.get(), signedFile, Target{targetCert.get(), index});
}

} // namespace

int kvAddCounterSignLite(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                         char* counterSignedCert)
{
    // Running out of memory is turned into an error number, so that bad_alloc does not reach the
    // caller.
    try {
        return counterSignChecked(signerCert, signerCertLen, ckaId, signedFile, counterSignedCert,
                                  -1);
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
}

int kvAddCounterSignAt(char* signerCert, int signerCertLen, char* ckaId, char* signedFile,
                       int index)
{
    // Refused here because further down a negative index would mean a choice by certificate.
    if (index < 0) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    try {
        return counterSignChecked(signerCert, signerCertLen, ckaId, signedFile, nullptr, index);
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
}
