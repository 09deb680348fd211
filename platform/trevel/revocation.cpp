// The revocation check of one certificate: its CRLs first (a cached one
// costs no request), then its OCSP responders, until one source answers.
#include "trevel_revocation.h"

#include <strings.h>

#include <openssl/x509v3.h>

#include "errormark.h"
#include "librarysettings.h"
#include "revocationowners.h"
#include "revocationsources.h"

namespace trevel {
namespace {

// Every source of a certificate together: an authority names two or three.
constexpr int maxRequestsPerCertificate = 3;

bool startsWith(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

std::string uriOf(const GENERAL_NAME* name)
{
    int type = 0;
    const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(name, &type));
    if (type != GEN_URI || value == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

} // namespace

RevocationResult notCheckable(std::string detail)
{
    RevocationResult result;
    result.status = RevocationStatus::NotCheckable;
    result.detail = std::move(detail);
    return result;
}

std::vector<std::string> crlUrlsOf(X509* cert)
{
    std::vector<std::string> http;
    std::vector<std::string> ldap;
    const DistPointsPtr points(static_cast<CRL_DIST_POINTS*>(
        X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        if (point->distpoint == nullptr || point->distpoint->type != 0)
            continue; // a relative name needs the issuer's: not used
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            const std::string uri = uriOf(sk_GENERAL_NAME_value(names, j));
            if (startsWith(uri, "http://") || startsWith(uri, "https://"))
                http.push_back(uri);
            else if (startsWith(uri, "ldap://"))
                ldap.push_back(uri);
        }
    }
    http.insert(http.end(), ldap.begin(), ldap.end());
    return http;
}

std::vector<std::string> ocspUrlsOf(X509* cert)
{
    std::vector<std::string> urls;
    const InfoAccessPtr access(static_cast<AUTHORITY_INFO_ACCESS*>(
        X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr)));
    for (int i = 0; access && i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
        const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access.get(), i);
        if (OBJ_obj2nid(description->method) != NID_ad_OCSP)
            continue;
        const std::string uri = uriOf(description->location);
        if (startsWith(uri, "http://") || startsWith(uri, "https://"))
            urls.push_back(uri);
    }
    return urls;
}

namespace {

// The sources of `cert` asked in turn, within its budget of requests.
RevocationResult askSources(X509* cert, X509* issuer, const std::vector<std::string>& crls,
                            const std::vector<std::string>& responders,
                            const NetworkSettings& settings)
{
    int requestsLeft = maxRequestsPerCertificate;
    std::string problems;
    const auto answered = [&](const RevocationResult& result) {
        if (result.status != RevocationStatus::NotCheckable)
            return true;
        problems += (problems.empty() ? "" : "; ") + result.detail;
        return false;
    };
    for (const std::string& url : crls) {
        RevocationResult result = crlStatus(cert, issuer, url, settings, requestsLeft);
        if (answered(result))
            return result;
    }
    for (const std::string& url : responders) {
        RevocationResult result = ocspStatus(cert, issuer, url, settings, requestsLeft);
        if (answered(result))
            return result;
    }
    return notCheckable(problems);
}

bool selfSigned(X509* cert)
{
    return X509_check_issued(cert, cert) == X509_V_OK;
}

// The issuing authority's own certificate, when it is not a root and the
// list holds the authority above it, and it names where its status is
// told: revoked, it takes the signer's certificates with it.
RevocationResult withAuthority(RevocationResult own, X509* issuer, const NetworkSettings& settings)
{
    if (own.status == RevocationStatus::Revoked || selfSigned(issuer))
        return own;
    const X509Ptr parent = trustedIssuerOf(issuer);
    const std::vector<std::string> crls = crlUrlsOf(issuer);
    const std::vector<std::string> responders = ocspUrlsOf(issuer);
    if (!parent || (crls.empty() && responders.empty()))
        return own;
    RevocationResult authority = askSources(issuer, parent.get(), crls, responders, settings);
    switch (authority.status) {
    case RevocationStatus::Revoked:
        authority.reason = "certificato dell'autorità revocato" +
                           (authority.reason.empty() ? std::string() : ": " + authority.reason);
        return authority;
    case RevocationStatus::NotCheckable:
        return notCheckable(
            (own.status == RevocationStatus::NotCheckable ? own.detail + "; " : std::string()) +
            "certificato dell'autorità: " + authority.detail);
    case RevocationStatus::Good:
    case RevocationStatus::NotChecked:
        break;
    }
    return own;
}

} // namespace

namespace {

// The URLs come from certificates: their control characters (an escape
// sequence for a terminal, a line break in a report) are not passed on.
std::string printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

} // namespace

RevocationResult notCheckedUntrusted()
{
    RevocationResult result;
    if (networkSettings().check)
        result.detail = "emittente non fidato: la revoca non si chiede agli indirizzi scelti "
                        "da chi ha fatto il file";
    return result;
}

namespace {

RevocationResult statusOf(X509* cert, X509* issuer)
{
    ErrorMark mark;
    const NetworkSettings settings = networkSettings();
    if (!settings.check)
        return RevocationResult();
    if (cert == nullptr)
        return notCheckable("certificato assente");
    // The list's copy of the issuer, when it holds one, over the caller's: a
    // copy carried in a signed file is the file author's, and one that
    // drops the authority's own distribution point would hide its revocation.
    const X509Ptr listed = trustedIssuerOf(cert);
    if (listed)
        issuer = listed.get();
    if (issuer == nullptr)
        return notCheckable("certificato dell'emittente non disponibile");
    const std::vector<std::string> crls = crlUrlsOf(cert);
    const std::vector<std::string> responders = ocspUrlsOf(cert);
    RevocationResult own = crls.empty() && responders.empty()
                               ? notCheckable("il certificato non indica né CRL né servizio OCSP")
                               : askSources(cert, issuer, crls, responders, settings);
    return withAuthority(std::move(own), issuer, settings);
}

} // namespace

RevocationResult checkRevocation(X509* cert, X509* issuer)
{
    RevocationResult result = statusOf(cert, issuer);
    result.source = printable(std::move(result.source));
    result.detail = printable(std::move(result.detail));
    return result;
}

std::string revocationText(const RevocationResult& result)
{
    switch (result.status) {
    case RevocationStatus::Good:
        return "non revocato (" + result.source + ", aggiornata al " + result.updated + ")";
    case RevocationStatus::Revoked:
        return (result.onHold ? "SOSPESO il " : "REVOCATO il ") + result.revokedAt +
               (result.reason.empty() ? std::string() : " (" + result.reason + ")") + ", " +
               result.source;
    case RevocationStatus::NotCheckable:
        return "non verificabile: " + result.detail;
    case RevocationStatus::NotChecked:
        break;
    }
    if (!result.detail.empty())
        return "non controllata (" + result.detail + ")";
    return "non controllata (controllo della revoca disattivato)";
}

} // namespace trevel
