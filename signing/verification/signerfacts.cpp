/*
 * Turns one signer's certificate and signed attributes into the plain values of a SignerReport.
 * Certificates are first encoded to DER, because the card library's extractors and the trust
 * library both work on bytes. describeSigner builds on describeCertificate and adds the
 * certificate itself and its validity at the declared time. signingMoment is the one reader of
 * that time: the printed text and the time_t both come from it.
 */
#include "verification/signerfacts.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include <QString>

#include <openssl/err.h>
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

} // namespace

TrustList::TrustList(const std::string& folder)
{
    // A vector built from the string's characters has no terminator, so one is added for the C
    // call.
    std::vector<char> path(folder.begin(), folder.end());
    path.push_back('\0');
    initialised = tvInit_2(path.data(), nullptr, 2) != 0;
}

bool TrustList::trusts(X509* cert) const
{
    std::vector<unsigned char> der = derOf(cert);
    // A list that failed to load trusts nobody, and neither is a certificate trusted that cannot
    // be encoded.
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
    // With one part missing the sum is the other part alone, without a stray space: "" and "B"
    // give "B", "A" and "B" give "A B".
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
    // An issuer without a common name is shown by its whole distinguished name, cut to what fits
    // in the buffer.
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
    // The value is a tagged union: utctime may be read for these two types because both are held
    // as the same ASN.1 string, and ASN1_TIME_to_tm tells them apart by the type kept in it.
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
    // tm counts months from 0 and years from 1900: tm_mon 6 with tm_year 111 prints as 07/2011.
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
        // timegm takes the fields as UTC, where mktime would shift them by the local zone. Without
        // a declared time, neither signedAt nor the validity is touched.
        time_t at = timegm(&*moment);
        report.signedAt = at;
        report.certValidAtSigningTime = X509_cmp_time(X509_get0_notBefore(cert), &at) <= 0 &&
                                        X509_cmp_time(X509_get0_notAfter(cert), &at) >= 0;
    }
}

} // namespace kv::sign
