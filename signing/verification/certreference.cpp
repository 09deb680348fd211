#include "verification/certreference.h"

#include <optional>
#include <vector>

#include <openssl/objects.h>

#include "reading/certencoding.h"
#include "reading/derreader.h"
#include "reading/dertags.h"
#include "reading/elementlayout.h"

namespace kv::sign {
namespace {

using Bytes = std::vector<unsigned char>;
using namespace der::tags;

// One entry of the attribute's list: the hash of a certificate and, when
// the producer wrote it, the certificate's issuer and serial number.
struct CertId
{
    const EVP_MD* md = nullptr;
    Bytes hash;
    bool issuerSerial = false;
    Bytes issuer; // the directoryName's Name, DER as written
    Bytes serial; // the INTEGER element as written
};

bool bytesOf(const der::ByteSource& source, const Span& span, Bytes& bytes)
{
    return der::readBytes(source, span.start, span.end, bytes);
}

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber INTEGER }:
// the first directoryName among the names, and the serial.
bool readIssuerSerial(const der::ByteSource& source, const Span& element, CertId& id)
{
    std::vector<Span> fields, names, name;
    if (element.tag != kSequence || !childrenOf(source, element, fields) || fields.size() < 2 ||
        fields[0].tag != kSequence || fields[1].tag != kInteger ||
        !childrenOf(source, fields[0], names) || !bytesOf(source, fields[1], id.serial))
        return false;
    for (const Span& general : names)
        if (general.tag == 0xa4 && childrenOf(source, general, name) && name.size() == 1)
            return id.issuerSerial = bytesOf(source, name[0], id.issuer);
    return false;
}

// ESSCertIDv2 ::= SEQUENCE { hashAlgorithm DEFAULT sha256, certHash, issuerSerial OPTIONAL }
// ESSCertID   ::= SEQUENCE { certHash (SHA-1), issuerSerial OPTIONAL }
bool readCertId(const der::ByteSource& source, const Span& element, bool v2, CertId& id)
{
    std::vector<Span> fields;
    if (element.tag != kSequence || !childrenOf(source, element, fields) || fields.empty())
        return false;
    std::size_t at = 0;
    id.md = v2 ? EVP_sha256() : EVP_sha1();
    if (v2 && fields[0].tag == kSequence) {
        std::vector<Span> algorithm;
        Bytes oid;
        if (!childrenOf(source, fields[0], algorithm) || algorithm.empty() ||
            algorithm[0].tag != kOid || !bytesOf(source, algorithm[0], oid))
            return false;
        const unsigned char* cursor = oid.data();
        ssl::Owner<ASN1_OBJECT, ASN1_OBJECT_free> object(
            d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(oid.size())));
        id.md = object ? EVP_get_digestbyobj(object.get()) : nullptr;
        if (id.md == nullptr)
            return false;
        ++at;
    }
    if (at >= fields.size() || fields[at].tag != kOctetString ||
        !der::readBytes(source, fields[at].contentStart, fields[at].contentEnd, id.hash))
        return false;
    return ++at == fields.size() || readIssuerSerial(source, fields[at], id);
}

// SigningCertificate(V2) ::= SEQUENCE { certs SEQUENCE OF ESSCertID(v2), policies OPTIONAL }
std::optional<std::vector<CertId>> readCertIds(const ASN1_STRING* value, bool v2)
{
    const der::MemorySource source(ASN1_STRING_get0_data(value),
                                   static_cast<std::size_t>(ASN1_STRING_length(value)));
    Span outer;
    std::vector<Span> fields, entries;
    if (!spanAt(source, 0, source.size(), outer) || outer.end != source.size() ||
        outer.tag != kSequence || !childrenOf(source, outer, fields) || fields.empty() ||
        fields[0].tag != kSequence || !childrenOf(source, fields[0], entries) || entries.empty())
        return std::nullopt;
    std::vector<CertId> ids(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!readCertId(source, entries[i], v2, ids[i]))
            return std::nullopt;
    return ids;
}

bool hashMatches(const CertId& id, X509* cert)
{
    const Bytes der = derOf(cert);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    return !der.empty() && EVP_Digest(der.data(), der.size(), digest, &size, id.md, nullptr) == 1 &&
           id.hash.size() == size && CRYPTO_memcmp(id.hash.data(), digest, size) == 0;
}

bool issuerSerialMatches(const CertId& id, X509* cert)
{
    const unsigned char* cursor = id.issuer.data();
    ssl::Owner<X509_NAME, X509_NAME_free> issuer(
        d2i_X509_NAME(nullptr, &cursor, static_cast<long>(id.issuer.size())));
    cursor = id.serial.data();
    ssl::Owner<ASN1_INTEGER, ASN1_INTEGER_free> serial(
        d2i_ASN1_INTEGER(nullptr, &cursor, static_cast<long>(id.serial.size())));
    return issuer && serial && X509_NAME_cmp(issuer.get(), X509_get_issuer_name(cert)) == 0 &&
           ASN1_INTEGER_cmp(serial.get(), X509_get0_serialNumber(cert)) == 0;
}

// The first entry is the signer's certificate: what protects the signature
// from being passed off as another certificate's of the same key. The
// others (qualified providers list their CA chain after it) may name
// certificates the file does not carry; when one names by issuer and serial
// a certificate the file does carry, its hash must be that certificate's.
// A chain check that wants every entry found would refuse those real
// signatures.
bool listNamesSigner(const std::vector<CertId>& ids, X509* cert, STACK_OF(X509) * fileCerts)
{
    const CertId& first = ids.front();
    if (!hashMatches(first, cert) || (first.issuerSerial && !issuerSerialMatches(first, cert)))
        return false;
    for (std::size_t i = 1; i < ids.size(); ++i) {
        if (!ids[i].issuerSerial)
            continue; // a hash alone: absent and present-but-other look the same
        for (int c = 0; fileCerts != nullptr && c < sk_X509_num(fileCerts); ++c) {
            X509* candidate = sk_X509_value(fileCerts, c);
            if (issuerSerialMatches(ids[i], candidate) && !hashMatches(ids[i], candidate))
                return false;
        }
    }
    return true;
}

// The attribute's one value when the signer carries it exactly once with one
// value; null otherwise (absent, repeated, or not a SEQUENCE). `count`: how
// many times the attribute is there.
const ASN1_STRING* singleValue(CMS_SignerInfo* signer, int nid, int& count)
{
    count = 0;
    for (int i = CMS_signed_get_attr_by_NID(signer, nid, -1); i >= 0;
         i = CMS_signed_get_attr_by_NID(signer, nid, i))
        ++count;
    if (count != 1)
        return nullptr;
    X509_ATTRIBUTE* attribute =
        CMS_signed_get_attr(signer, CMS_signed_get_attr_by_NID(signer, nid, -1));
    if (X509_ATTRIBUTE_count(attribute) != 1)
        return nullptr;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE)
        return nullptr;
    return value->value.sequence;
}

void judge(const ASN1_STRING* value, bool v2, X509* cert, STACK_OF(X509) * fileCerts,
           SignerReport& report)
{
    const char* name = v2 ? "signing-certificate-v2" : "signing-certificate (versione 1)";
    const std::optional<std::vector<CertId>> ids = readCertIds(value, v2);
    if (!ids) {
        report.certReference = CertReference::Unreadable;
        report.certRefText =
            std::string("attributo ") + (v2 ? name : "signing-certificate") + " illeggibile";
        return;
    }
    const bool matches = listNamesSigner(*ids, cert, fileCerts);
    report.certReference = matches ? CertReference::Matches : CertReference::Mismatch;
    report.certRefText = std::string(name) + (matches ? " corrisponde al certificato"
                                                      : " NON corrisponde al certificato");
}

} // namespace

void checkCertificateReference(CMS_SignerInfo* signer, X509* cert, STACK_OF(X509) * fileCerts,
                               SignerReport& report)
{
    int count = 0;
    const ASN1_STRING* v2 = singleValue(signer, NID_id_smime_aa_signingCertificateV2, count);
    if (count > 1) {
        report.certReference = CertReference::Unreadable;
        report.certRefText = "attributo signing-certificate-v2 ripetuto";
        return;
    }
    if (v2 != nullptr)
        return judge(v2, true, cert, fileCerts, report);
    if (count == 1) {
        report.certReference = CertReference::Unreadable;
        report.certRefText = "attributo signing-certificate-v2 illeggibile";
        return;
    }
    // Files signed before SHA-256 references carry the first version.
    const ASN1_STRING* v1 = singleValue(signer, NID_id_smime_aa_signingCertificate, count);
    if (v1 != nullptr)
        return judge(v1, false, cert, fileCerts, report);
    if (count > 1) {
        report.certReference = CertReference::Unreadable;
        report.certRefText = "attributo signing-certificate ripetuto";
        return;
    }
    report.certReference = count == 1 ? CertReference::Unreadable : CertReference::Absent;
    report.certRefText = count == 1 ? "attributo signing-certificate illeggibile"
                                    : "attributo signing-certificate-v2 assente";
}

} // namespace kv::sign
