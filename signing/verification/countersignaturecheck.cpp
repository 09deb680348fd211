/*
 * Checks the counter-signatures among a signer's unsigned attributes and returns a report for
 * each, nested ones included. verifyCounterSignatures hands each value's bytes to verifyOne, which
 * wraps them in a minimal SignedData so that OpenSSL can parse them, but takes the signed
 * attributes from the original bytes where it can. The signature must verify over those
 * attributes, and their message digest must match the signature being countersigned. The
 * counter-signer then becomes the signer of the next level, so the two functions call each other
 * until kMaxDepth. An entry that cannot be read still gets a report, with its problem set.
 */
#include "verification/countersignaturecheck.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include "cardlib/sslowners.h"
#include "reading/derreader.h"
#include "reading/elementlayout.h"
#include "verification/certreference.h"
#include "verification/digestpolicy.h"
#include "verification/revocationcheck.h"
#include "writing/derbuilder.h"

namespace kv::sign {
namespace {

// Counter-signatures of counter-signatures are legal; a file nesting them
// deeper than this is not one anybody made to be read.
constexpr int kMaxDepth = 4;

using Bytes = std::vector<unsigned char>;

// The signed attributes of a SignerInfo as its signature covers them: the
// SET as it was written when its length is definite (a producer's order is
// what it signed), else, for an indefinite length, the DER of the SET.
// Counter-signatures come with BER indefinite lengths too: an Italian
// provider's files of 2013 have them.
bool signedAttributes(const Bytes& encoded, CMS_SignerInfo* counter, Bytes& attributes)
{
    const kv::der::MemorySource source(encoded.data(), encoded.size());
    Span outer;
    std::vector<Span> fields;
    if (!spanAt(source, 0, encoded.size(), outer) || outer.tag != 0x30 ||
        !childrenOf(source, outer, fields) || fields.size() < 6)
        return false;
    // version, sid, digestAlgorithm, then the attributes: a counter-signature
    // always signs some.
    const Span& element = fields[3];
    // Six fields alone do not prove that signed attributes are there: without them, but with
    // unsigned ones, the count is also six, and the fourth field is then the signature algorithm.
    if (element.tag != 0xa0)
        return false;
    if (!element.indefinite) {
        if (!kv::der::readBytes(source, element.start, element.end, attributes))
            return false;
        // In the file the attributes carry the implicit tag [0], but the signature is computed
        // over them with the SET tag. Only this byte differs; the length and contents stay as
        // written.
        attributes[0] = 0x31;
        return true;
    }
    // With an indefinite length the bytes in the file are not what was signed, so each attribute
    // is encoded again as DER and the SET is rebuilt from them.
    std::vector<AdataPtr> each;
    for (int i = 0; i < CMS_signed_get_attr_count(counter); ++i) {
        unsigned char* der = nullptr;
        const int length = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(counter, i), &der);
        if (length <= 0)
            return false;
        each.push_back(kv::der::create(der, static_cast<std::size_t>(length),
                                       static_cast<std::size_t>(length)));
        OPENSSL_free(der);
    }
    // DER orders the members of a SET OF by their encodings. Another order would give other bytes,
    // and the signature would not verify.
    AdataPtr set = kv::der::sortedSet(std::move(each));
    if (!set)
        return false;
    attributes = kv::der::bytesOf(*set);
    return true;
}

// Callers pass elements that are already encoded whole, with tag and length.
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
    // Version, no digest algorithms, a content type without content, then the one SignerInfo. No
    // certificates go in, so verifyOne has to look for the counter-signer's certificate in the
    // file's own list.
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

// Null when the digest algorithm is missing or OpenSSL does not know it; verifyOne then reports
// both signature and digest as not valid.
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

// RSASSA-PSS parameters: the hash, the mask's hash and the salt length.
// Absent fields take the defaults (SHA-1, MGF1 with SHA-1, 20).
bool setPss(EVP_PKEY_CTX* context, const X509_ALGOR* algorithm, const EVP_MD* md)
{
    const void* parameter = nullptr;
    int type = V_ASN1_UNDEF;
    X509_ALGOR_get0(nullptr, &type, &parameter, algorithm);
    if (type != V_ASN1_SEQUENCE)
        return false; // RFC 4055 leaves the parameters out only for certificates' keys
    const ASN1_STRING* sequence = static_cast<const ASN1_STRING*>(parameter);
    const unsigned char* cursor = ASN1_STRING_get0_data(sequence);
    ssl::Owner<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free> params(
        d2i_RSA_PSS_PARAMS(nullptr, &cursor, ASN1_STRING_length(sequence)));
    if (!params)
        return false;
    const EVP_MD* hash = params->hashAlgorithm != nullptr
                             ? EVP_get_digestbyobj(params->hashAlgorithm->algorithm)
                             : EVP_sha1();
    const EVP_MD* mask = EVP_sha1();
    if (params->maskGenAlgorithm != nullptr) {
        const X509_ALGOR* mgf = params->maskGenAlgorithm;
        // MGF1's parameter is itself an algorithm identifier naming the mask's hash. Once the mask
        // field is present that hash must be spelled out; the SHA-1 default serves only when the
        // whole field is absent.
        if (OBJ_obj2nid(mgf->algorithm) != NID_mgf1 || mgf->parameter == nullptr ||
            mgf->parameter->type != V_ASN1_SEQUENCE)
            return false;
        const unsigned char* inner = ASN1_STRING_get0_data(mgf->parameter->value.sequence);
        ssl::Owner<X509_ALGOR, X509_ALGOR_free> maskHash(
            d2i_X509_ALGOR(nullptr, &inner, ASN1_STRING_length(mgf->parameter->value.sequence)));
        mask = maskHash ? EVP_get_digestbyobj(maskHash->algorithm) : nullptr;
    }
    // ASN1_INTEGER_get returns -1 for a number too large for a long, so the test for salt >= 0
    // refuses those along with negative ones. The limit of 1024 also keeps the later cast to int
    // exact.
    const long salt = params->saltLength != nullptr ? ASN1_INTEGER_get(params->saltLength) : 20;
    const long trailer =
        params->trailerField != nullptr ? ASN1_INTEGER_get(params->trailerField) : 1;
    // The hash the signature was made with is the signer's digest.
    return hash != nullptr && mask != nullptr && EVP_MD_get_type(hash) == EVP_MD_get_type(md) &&
           salt >= 0 && salt <= 1024 && trailer == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(context, mask) == 1 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(context, static_cast<int>(salt)) == 1;
}

// The signature over the signed attributes, with the padding the signature
// algorithm names: RSASSA-PSS with its parameters, else what the key's type
// signs with (PKCS#1 v1.5 for RSA).
bool signatureVerifies(const Bytes& attributes, CMS_SignerInfo* counter, const EVP_MD* md,
                       X509* cert)
{
    X509_ALGOR* algorithm = nullptr;
    CMS_SignerInfo_get0_algs(counter, nullptr, nullptr, nullptr, &algorithm);
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(counter);
    const ASN1_OBJECT* oid = nullptr;
    if (algorithm != nullptr)
        X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    // The key context set by EVP_DigestVerifyInit belongs to ctx and must not be freed here. The
    // PSS settings have to be made on it after that call and before EVP_DigestVerify.
    ssl::MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY* key = X509_get0_pubkey(cert);
    EVP_PKEY_CTX* context = nullptr;
    if (!ctx || key == nullptr || signature == nullptr || oid == nullptr ||
        EVP_DigestVerifyInit(ctx.get(), &context, md, nullptr, key) != 1)
        return false;
    if (OBJ_obj2nid(oid) == NID_rsassaPss &&
        (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || !setPss(context, algorithm, md)))
        return false;
    // Only 1 means a match; 0 is a wrong signature and a negative value an error, and both give
    // false.
    return EVP_DigestVerify(ctx.get(), ASN1_STRING_get0_data(signature),
                            static_cast<std::size_t>(ASN1_STRING_length(signature)),
                            attributes.data(), attributes.size()) == 1;
}

// The message digest attribute equals the digest of the counter-signed
// signature value.
bool digestMatches(CMS_SignerInfo* counter, const EVP_MD* md, CMS_SignerInfo* signed_)
{
    // The position -3 makes OpenSSL return null unless the attribute occurs exactly once and with
    // exactly one value, so a second, conflicting digest cannot go unnoticed.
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
    // The lengths are compared first, so the memory comparison never reads past a stored digest
    // that is too short: with SHA-256, anything but 32 bytes fails here.
    return ASN1_STRING_length(stored) == static_cast<int>(size) &&
           CRYPTO_memcmp(ASN1_STRING_get0_data(stored), digest, size) == 0;
}

SignerReport verifyOne(const Bytes& encoded, CMS_SignerInfo* signed_, STACK_OF(X509) * certs,
                       const std::string& label, const TrustList& trust, int depth)
{
    SignerReport report;
    report.label = label;
    // The wrapper owns the SignerInfo that counter points to, so it has to live until the nested
    // counter-signatures have been checked at the end.
    ssl::CmsPtr wrapper = wrapSignerInfo(encoded);
    STACK_OF(CMS_SignerInfo)* infos = wrapper ? CMS_get0_SignerInfos(wrapper.get()) : nullptr;
    CMS_SignerInfo* counter = infos != nullptr && sk_CMS_SignerInfo_num(infos) == 1
                                  ? sk_CMS_SignerInfo_value(infos, 0)
                                  : nullptr;
    Bytes attributes;
    if (counter == nullptr || !signedAttributes(encoded, counter, attributes)) {
        report.problem = "controfirma illeggibile";
        ERR_clear_error();
        return report;
    }
    // Takes the first certificate in the file that fits the identifier in the SignerInfo. The
    // pointer is borrowed from certs, and a null list simply finds nothing.
    X509* cert = nullptr;
    for (int i = 0; certs != nullptr && i < sk_X509_num(certs) && cert == nullptr; ++i)
        if (CMS_SignerInfo_cert_cmp(counter, sk_X509_value(certs, i)) == 0)
            cert = sk_X509_value(certs, i);
    // Read before the certificate is tested, so that a report without a certificate still shows
    // the signing time.
    report.signingTime = signingTime(counter);
    if (cert == nullptr) {
        report.problem = "certificato del controfirmatario assente nel file";
        return report;
    }
    report.certificateFound = true;
    describeSigner(counter, cert, trust, report);
    const EVP_MD* md = digestOf(counter);
    // Both results are needed. The signature covers only the attributes, and the digest inside
    // them ties them to this signer's signature value; a counter-signature moved here from another
    // signature would pass the first check and fail the second.
    report.signatureValid = md != nullptr && signatureVerifies(attributes, counter, md, cert);
    report.digestValid = md != nullptr && digestMatches(counter, md, signed_);
    checkCertificateReference(counter, cert, certs, report);
    report.weakDigest = weakDigestOf(counter, signingMoment(counter));
    checkRevocationOf(cert, report);
    // The counter-signer now takes the signer's place, with the same certificates and one level
    // more of depth.
    report.counterSigners = verifyCounterSignatures(counter, certs, label, trust, depth + 1);
    // Checks that failed along the way may leave entries in OpenSSL's error queue, which later
    // calls could take for their own.
    ERR_clear_error();
    return report;
}

} // namespace

std::vector<SignerReport> verifyCounterSignatures(CMS_SignerInfo* signer, STACK_OF(X509) * certs,
                                                  const std::string& label, const TrustList& trust,
                                                  int depth)
{
    std::vector<SignerReport> reports;
    // Runs on across attributes and values alike: for signer "2", one attribute with two values
    // and another with one give "2.1", "2.2" and "2.3". Counter-signatures of "2.1" start at
    // "2.1.1".
    int number = 0;
    // Each search starts after the index it is given, so -1 begins at the first attribute and
    // passing i moves on to the next match.
    for (int i = CMS_unsigned_get_attr_by_NID(signer, NID_pkcs9_countersignature, -1); i >= 0;
         i = CMS_unsigned_get_attr_by_NID(signer, NID_pkcs9_countersignature, i)) {
        X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer, i);
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
            const std::string childLabel = label + "." + std::to_string(++number);
            ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
            // An entry refused here has already taken its number, so the labels after it still
            // tell its position. At the depth limit nothing is parsed and verifyOne is not called,
            // which ends the recursion.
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
            // For a SEQUENCE, OpenSSL keeps the whole encoding in the string, tag and length
            // included, just as it stood in the file. signedAttributes relies on this when it
            // expects the outer tag at offset 0 and looks for indefinite lengths.
            const Bytes encoded(data, data + ASN1_STRING_length(sequence));
            reports.push_back(verifyOne(encoded, signer, certs, childLabel, trust, depth));
        }
    }
    return reports;
}

} // namespace kv::sign
