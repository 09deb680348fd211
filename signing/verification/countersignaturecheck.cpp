#include "verification/countersignaturecheck.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include "cardlib/sslowners.h"
#include "reading/derreader.h"
#include "writing/derbuilder.h"

namespace kv::sign {
namespace {

// Counter-signatures of counter-signatures are legal; a file nesting them
// deeper than this is not one anybody made to be read.
constexpr int kMaxDepth = 4;

using Bytes = std::vector<unsigned char>;

// The pieces of a SignerInfo that the checks below need, read from its DER:
// the signed attributes ([0] IMPLICIT SET OF Attribute, whole) and the
// signature value's bytes.
struct SignerInfoParts
{
    Bytes signedAttributes;
    Bytes signature;
};

bool splitSignerInfo(const Bytes& encoded, SignerInfoParts& parts)
{
    const kv::der::MemorySource source(encoded.data(), encoded.size());
    kv::der::Element outer;
    if (!kv::der::readHeader(source, 0, encoded.size(), outer) || outer.tag != 0x30 ||
        outer.indefinite)
        return false;
    std::uint64_t at = outer.contentStart;
    const std::uint64_t end = outer.contentStart + outer.contentLength;
    auto next = [&](kv::der::Element& element) {
        if (!kv::der::readHeader(source, at, end, element) || element.indefinite)
            return false;
        at = element.contentStart + element.contentLength;
        return true;
    };
    kv::der::Element version, sid, digestAlgorithm, attributes, signatureAlgorithm, signature;
    // A counter-signature always signs attributes.
    if (!next(version) || !next(sid) || !next(digestAlgorithm) || !next(attributes) ||
        attributes.tag != 0xa0 || !next(signatureAlgorithm) || !next(signature) ||
        signature.tag != 0x04)
        return false;
    return kv::der::readBytes(source, attributes.start,
                              attributes.contentStart + attributes.contentLength,
                              parts.signedAttributes) &&
           kv::der::readBytes(source, signature.contentStart,
                              signature.contentStart + signature.contentLength, parts.signature);
}

AdataPtr bytesRecord(const unsigned char* data, std::size_t size)
{
    return kv::der::create(data, size, size);
}

// A SignedData holding only this SignerInfo, so that OpenSSL's CMS functions
// can read its identifier and attributes.
ssl::CmsPtr wrapSignerInfo(const Bytes& signerInfo)
{
    static const unsigned char signedDataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                  0xf7, 0x0d, 0x01, 0x07, 0x02};
    static const unsigned char dataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                            0xf7, 0x0d, 0x01, 0x07, 0x01};
    static const unsigned char version = 1;
    AdataPtr signedData =
        kv::der::sequence(kv::der::integer(&version, 1), kv::der::set(),
                          kv::der::sequence(bytesRecord(dataOid, sizeof dataOid)),
                          kv::der::set(bytesRecord(signerInfo.data(), signerInfo.size())));
    AdataPtr contentInfo = kv::der::sequence(bytesRecord(signedDataOid, sizeof signedDataOid),
                                             kv::der::tlv(0xa0, std::move(signedData)));
    if (!contentInfo)
        return ssl::CmsPtr();
    const unsigned char* cursor = contentInfo->data.get();
    return ssl::CmsPtr(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(contentInfo->length)));
}

const EVP_MD* digestOf(CMS_SignerInfo* signer)
{
    X509_ALGOR* algorithm = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &algorithm, nullptr);
    if (algorithm == nullptr)
        return nullptr;
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    return EVP_get_digestbyobj(oid);
}

// The signature over the signed attributes, encoded as the SET they are.
bool signatureVerifies(const SignerInfoParts& parts, const EVP_MD* md, X509* cert)
{
    Bytes attributes = parts.signedAttributes;
    attributes[0] = 0x31;
    ssl::MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY* key = X509_get0_pubkey(cert);
    return ctx && key != nullptr &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), parts.signature.data(), parts.signature.size(),
                            attributes.data(), attributes.size()) == 1;
}

// The message digest attribute equals the digest of the counter-signed
// signature value.
bool digestMatches(CMS_SignerInfo* counter, const EVP_MD* md, CMS_SignerInfo* signed_)
{
    const ASN1_OCTET_STRING* stored =
        static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
            counter, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signed_);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (stored == nullptr || value == nullptr ||
        EVP_Digest(ASN1_STRING_get0_data(value),
                   static_cast<std::size_t>(ASN1_STRING_length(value)), digest, &size, md,
                   nullptr) != 1)
        return false;
    return ASN1_STRING_length(stored) == static_cast<int>(size) &&
           CRYPTO_memcmp(ASN1_STRING_get0_data(stored), digest, size) == 0;
}

SignerReport verifyOne(const Bytes& encoded, CMS_SignerInfo* signed_, STACK_OF(X509) * certs,
                       const std::string& label, const TrustList& trust, int depth)
{
    SignerReport report;
    report.label = label;
    SignerInfoParts parts;
    ssl::CmsPtr wrapper = splitSignerInfo(encoded, parts) ? wrapSignerInfo(encoded) : ssl::CmsPtr();
    STACK_OF(CMS_SignerInfo)* infos = wrapper ? CMS_get0_SignerInfos(wrapper.get()) : nullptr;
    if (infos == nullptr || sk_CMS_SignerInfo_num(infos) != 1) {
        report.problem = "controfirma illeggibile";
        return report;
    }
    CMS_SignerInfo* counter = sk_CMS_SignerInfo_value(infos, 0);
    X509* cert = nullptr;
    for (int i = 0; certs != nullptr && i < sk_X509_num(certs) && cert == nullptr; ++i)
        if (CMS_SignerInfo_cert_cmp(counter, sk_X509_value(certs, i)) == 0)
            cert = sk_X509_value(certs, i);
    report.signingTime = signingTime(counter);
    if (cert == nullptr) {
        report.problem = "certificato del controfirmatario assente nel file";
        return report;
    }
    report.certificateFound = true;
    describeSigner(counter, cert, trust, report);
    const EVP_MD* md = digestOf(counter);
    report.signatureValid = md != nullptr && signatureVerifies(parts, md, cert);
    report.digestValid = md != nullptr && digestMatches(counter, md, signed_);
    checkCertificateReference(counter, cert, report);
    report.counterSigners = verifyCounterSignatures(counter, certs, label, trust, depth + 1);
    ERR_clear_error();
    return report;
}

} // namespace

std::vector<SignerReport> verifyCounterSignatures(CMS_SignerInfo* signer, STACK_OF(X509) * certs,
                                                  const std::string& label, const TrustList& trust,
                                                  int depth)
{
    std::vector<SignerReport> reports;
    int number = 0;
    for (int i = CMS_unsigned_get_attr_by_NID(signer, NID_pkcs9_countersignature, -1); i >= 0;
         i = CMS_unsigned_get_attr_by_NID(signer, NID_pkcs9_countersignature, i)) {
        X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer, i);
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
            const std::string childLabel = label + "." + std::to_string(++number);
            ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
            if (depth >= kMaxDepth || value == nullptr || value->type != V_ASN1_SEQUENCE) {
                SignerReport unreadable;
                unreadable.label = childLabel;
                unreadable.problem = depth >= kMaxDepth ? "controfirme annidate troppo a fondo"
                                                        : "controfirma illeggibile";
                reports.push_back(unreadable);
                continue;
            }
            const ASN1_STRING* sequence = value->value.sequence;
            const unsigned char* data = ASN1_STRING_get0_data(sequence);
            const Bytes encoded(data, data + ASN1_STRING_length(sequence));
            reports.push_back(verifyOne(encoded, signer, certs, childLabel, trust, depth));
        }
    }
    return reports;
}

} // namespace kv::sign
