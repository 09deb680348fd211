#include "verification/signerfacts.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include <QString>

#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/objects.h>

#include "cardlib/kvP11.h"
#include "cardlib/sslowners.h"
#include "reading/certencoding.h"
#include "verify/tv.h"

namespace kv::sign {
namespace {

// One field through the card library's extractors, which hand back one byte
// per character (Latin-1); printed as UTF-8.
using Extractor = int (*)(unsigned char*, long, char*, long);
std::string field(Extractor extract, std::vector<unsigned char>& der)
{
    char text[512] = {};
    if (extract(der.data(), static_cast<long>(der.size()), text, sizeof text) != 0)
        return {};
    return QString::fromLatin1(text).toStdString();
}

// The attribute's one value when the signer carries it exactly once with one
// value; null otherwise (absent, repeated, or not of `type`).
const ASN1_STRING* singleValue(CMS_SignerInfo* signer, int nid, int type, int* count)
{
    *count = 0;
    for (int i = CMS_signed_get_attr_by_NID(signer, nid, -1); i >= 0;
         i = CMS_signed_get_attr_by_NID(signer, nid, i))
        ++*count;
    if (*count != 1)
        return nullptr;
    X509_ATTRIBUTE* attribute =
        CMS_signed_get_attr(signer, CMS_signed_get_attr_by_NID(signer, nid, -1));
    if (X509_ATTRIBUTE_count(attribute) != 1)
        return nullptr;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (value == nullptr || value->type != type)
        return nullptr;
    return value->value.asn1_string;
}

template <typename T, typename Decode> T decodeSequence(const ASN1_STRING* sequence, Decode decode)
{
    const unsigned char* cursor = ASN1_STRING_get0_data(sequence);
    return T(decode(nullptr, &cursor, ASN1_STRING_length(sequence)));
}

} // namespace

TrustList::TrustList(const std::string& folder)
{
    std::vector<char> path(folder.begin(), folder.end());
    path.push_back('\0');
    initialised = tvInit_2(path.data(), nullptr, 2) != 0;
}

bool TrustList::trusts(X509* cert) const
{
    std::vector<unsigned char> der = derOf(cert);
    if (!initialised || der.empty())
        return false;
    return tvTrustedCA(reinterpret_cast<char*>(der.data()),
                       static_cast<unsigned int>(der.size())) != 0;
}

std::string derText(X509* cert)
{
    const std::vector<unsigned char> der = derOf(cert);
    return std::string(der.begin(), der.end());
}

std::string personName(X509* cert)
{
    std::vector<unsigned char> der = derOf(cert);
    if (der.empty())
        return {};
    const std::string first = field(kvGetFirstName, der);
    const std::string last = field(kvGetLastName, der);
    const std::string name = first.empty() || last.empty() ? first + last : first + " " + last;
    return name.empty() ? field(kvGetSubjectCN, der) : name;
}

void describeCertificate(X509* cert, const TrustList& trust, SignerReport& report)
{
    std::vector<unsigned char> der = derOf(cert);
    if (der.empty())
        return;
    report.name = personName(cert);
    report.taxCode = field(kvGetCodFisc, der);
    report.issuer = field(kvGetIssuerCN, der);
    if (report.issuer.empty()) {
        char line[512] = {};
        X509_NAME_oneline(X509_get_issuer_name(cert), line, sizeof line);
        report.issuer = line;
    }
    report.trusted = trust.trusts(cert);
}

std::optional<std::tm> signingMoment(CMS_SignerInfo* signer)
{
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (index < 0)
        return std::nullopt;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    if (value == nullptr ||
        (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return std::nullopt;
    std::tm time{};
    if (ASN1_TIME_to_tm(value->value.utctime, &time) != 1)
        return std::nullopt;
    return time;
}

std::optional<std::string> signingTime(CMS_SignerInfo* signer)
{
    const std::optional<std::tm> moment = signingMoment(signer);
    if (!moment)
        return std::nullopt;
    const std::tm& time = *moment;
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d UTC", time.tm_mday,
                  time.tm_mon + 1, time.tm_year + 1900, time.tm_hour, time.tm_min, time.tm_sec);
    return std::string(text);
}

void describeSigner(CMS_SignerInfo* signer, X509* cert, const TrustList& trust,
                    SignerReport& report)
{
    describeCertificate(cert, trust, report);
    report.certificate = derText(cert);
    std::optional<std::tm> moment = signingMoment(signer);
    if (moment) {
        time_t at = timegm(&*moment);
        report.certValidAtSigningTime = X509_cmp_time(X509_get0_notBefore(cert), &at) <= 0 &&
                                        X509_cmp_time(X509_get0_notAfter(cert), &at) >= 0;
    }
}

void checkCertificateReference(CMS_SignerInfo* signer, X509* cert, SignerReport& report)
{
    report.certRefValid = false;
    ssl::X509RefsPtr chain(sk_X509_new_null());
    if (!chain || !sk_X509_push(chain.get(), cert))
        return;

    int count = 0;
    const ASN1_STRING* v2 =
        singleValue(signer, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, &count);
    if (count > 1) {
        report.certRefText = "attributo signing-certificate-v2 ripetuto";
        return;
    }
    if (v2 != nullptr) {
        ssl::EssV2Ptr ess = decodeSequence<ssl::EssV2Ptr>(v2, d2i_ESS_SIGNING_CERT_V2);
        report.certRefValid =
            ess && OSSL_ESS_check_signing_certs(nullptr, ess.get(), chain.get(), 1) == 1;
        report.certRefText = report.certRefValid
                                 ? "signing-certificate-v2 corrisponde al certificato"
                                 : "signing-certificate-v2 NON corrisponde al certificato";
        ERR_clear_error();
        return;
    }
    if (count == 1) {
        report.certRefText = "attributo signing-certificate-v2 illeggibile";
        return;
    }
    // Files signed before SHA-256 references carry the first version.
    const ASN1_STRING* v1 =
        singleValue(signer, NID_id_smime_aa_signingCertificate, V_ASN1_SEQUENCE, &count);
    if (v1 == nullptr) {
        report.certRefText = count > 1 ? "attributo signing-certificate ripetuto"
                                       : "attributo signing-certificate-v2 assente";
        return;
    }
    ssl::EssV1Ptr ess = decodeSequence<ssl::EssV1Ptr>(v1, d2i_ESS_SIGNING_CERT);
    report.certRefValid =
        ess && OSSL_ESS_check_signing_certs(ess.get(), nullptr, chain.get(), 1) == 1;
    report.certRefText = report.certRefValid
                             ? "signing-certificate (versione 1) corrisponde al certificato"
                             : "signing-certificate (versione 1) NON corrisponde al certificato";
    ERR_clear_error();
}

} // namespace kv::sign
