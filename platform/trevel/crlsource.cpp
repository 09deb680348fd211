// A CRL from the cache or its distribution point: only one signed by the
// certificate's issuer, already in force and not past its next update is
// believed, and only such a CRL is cached.
#include <algorithm>
#include <strings.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "asntime.h"
#include "crlcache.h"
#include "derbytes.h"
#include "fetch.h"
#include "revocationowners.h"
#include "revocationreason.h"
#include "revocationsources.h"

namespace trevel {
namespace {

bool isLdap(const std::string& url)
{
    return strncasecmp(url.c_str(), "ldap", 4) == 0;
}

// libcurl writes an LDAP search result as text: "DN: …", then one line per
// value, "\t<attribute>:: <base 64>" for binary values. The CRL is the value
// of certificateRevocationList (";binary" or not).
std::string crlFromLdapAnswer(const std::string& answer)
{
    static const std::string attribute = "certificateRevocationList";
    std::size_t line = 0;
    while (line < answer.size()) {
        std::size_t end = answer.find('\n', line);
        if (end == std::string::npos)
            end = answer.size();
        std::size_t start = line;
        while (start < end && (answer[start] == '\t' || answer[start] == ' '))
            ++start;
        const std::size_t colon = answer.find("::", start);
        if (colon != std::string::npos && colon < end &&
            strncasecmp(answer.c_str() + start, attribute.c_str(), attribute.size()) == 0) {
            std::string text = answer.substr(colon + 2, end - colon - 2);
            while (!text.empty() && (text.front() == ' '))
                text.erase(text.begin());
            while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
                text.pop_back();
            if (text.empty() || text.size() % 4 != 0 || text.size() > maxCrlBytes / 3 * 4 + 4)
                return {};
            std::string der(text.size() / 4 * 3, '\0');
            const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&der[0]),
                                               reinterpret_cast<const unsigned char*>(text.data()),
                                               static_cast<int>(text.size()));
            if (length < 0)
                return {};
            std::size_t padding = 0;
            while (padding < 2 && text[text.size() - 1 - padding] == '=')
                ++padding;
            der.resize(static_cast<std::size_t>(length) - padding);
            return der;
        }
        line = end + 1;
    }
    return {};
}

X509CrlPtr decodeCrl(const std::string& bytes)
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    X509CrlPtr crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (crl || bytes.compare(0, 10, "-----BEGIN") != 0)
        return crl;
    // Some authorities serve their CRL in PEM.
    const std::unique_ptr<BIO, FreeWith<BIO, BIO_free_all>> input(
        BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (input)
        crl.reset(PEM_read_bio_X509_CRL(input.get(), nullptr, nullptr, nullptr));
    return crl;
}

// An issuing distribution point that names its partition must name one of
// the certificate's distribution points: an authority signs every partition
// with the same key, and another partition does not list the certificate.
bool partitionOf(const ISSUING_DIST_POINT& scope, X509* cert)
{
    if (scope.distpoint == nullptr)
        return true;
    if (scope.distpoint->type != 0)
        return false; // a name relative to the issuer's: not matched
    const std::vector<std::string> points = crlUrlsOf(cert);
    const GENERAL_NAMES* names = scope.distpoint->name.fullname;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        int type = 0;
        const auto* value = static_cast<const ASN1_STRING*>(
            GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names, i), &type));
        if (type != GEN_URI || value == nullptr)
            continue;
        const std::string uri(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                              static_cast<std::size_t>(ASN1_STRING_length(value)));
        if (std::find(points.begin(), points.end(), uri) != points.end())
            return true;
    }
    return false;
}

// Why the CRL cannot be believed about `cert` of `issuer` now; empty when
// it can.
std::string crlProblem(X509_CRL* crl, X509* cert, X509* issuer, std::time_t now)
{
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0)
        return "CRL di un'altra autorità";
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    if (key == nullptr || X509_CRL_verify(crl, key) != 1)
        return "firma della CRL non valida";
    // A delta CRL, or one for only part of the authority's certificates (the
    // other kind of certificate, some reasons, another issuer's, another
    // partition), says nothing of the rest: not enough to call it good.
    if (X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0)
        return "CRL delta, non completa";
    const IssuingPointPtr scope(static_cast<ISSUING_DIST_POINT*>(
        X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, nullptr, nullptr)));
    if (scope) {
        const bool authority = X509_check_ca(cert) != 0;
        if ((scope->onlyCA > 0 && !authority) || (scope->onlyuser > 0 && authority) ||
            scope->onlyattr > 0 || scope->indirectCRL > 0 || scope->onlysomereasons != nullptr)
            return "CRL parziale (solo per alcuni certificati o motivi)";
        if (!partitionOf(*scope, cert))
            return "CRL di un'altra partizione (non indicata dal certificato)";
    }
    const std::time_t thisUpdate = timeValue(X509_CRL_get0_lastUpdate(crl));
    if (thisUpdate == 0 || thisUpdate > now + clockSkewSeconds)
        return "CRL non ancora valida (emessa il " + timeText(X509_CRL_get0_lastUpdate(crl)) + ")";
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    if (next != nullptr && timeValue(next) + clockSkewSeconds < now)
        return "CRL scaduta il " + timeText(next);
    return {};
}

RevocationResult lookUp(X509_CRL* crl, X509* cert, const std::string& url)
{
    RevocationResult result;
    result.source = "CRL " + url;
    result.updated = timeText(X509_CRL_get0_lastUpdate(crl));
    X509_REVOKED* entry = nullptr;
    // 2: listed only to be taken off a delta CRL (removeFromCRL).
    if (X509_CRL_get0_by_cert(crl, &entry, cert) != 1 || entry == nullptr) {
        result.status = RevocationStatus::Good;
        return result;
    }
    result.status = RevocationStatus::Revoked;
    const ASN1_TIME* when = X509_REVOKED_get0_revocationDate(entry);
    result.revokedAt = timeText(when);
    result.revokedTime = timeValue(when);
    using EnumeratedPtr =
        std::unique_ptr<ASN1_ENUMERATED, FreeWith<ASN1_ENUMERATED, ASN1_ENUMERATED_free>>;
    const EnumeratedPtr reason(static_cast<ASN1_ENUMERATED*>(
        X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)));
    if (reason) {
        const int code = static_cast<int>(ASN1_ENUMERATED_get(reason.get()));
        result.reason = revocationReasonText(code);
        result.onHold = code == certificateHoldReason;
    }
    return result;
}

} // namespace

RevocationResult crlStatus(X509* cert, X509* issuer, const std::string& url,
                           const NetworkSettings& settings, int& requestsLeft)
{
    const std::time_t now = std::time(nullptr);
    const std::string path = crlCachePath(settings.folder, url);
    const std::string cached = readCachedCrl(path, maxCrlBytes);
    if (!cached.empty()) {
        const X509CrlPtr crl = decodeCrl(cached);
        if (crl && crlProblem(crl.get(), cert, issuer, now).empty())
            return lookUp(crl.get(), cert, url);
    }
    if (requestsLeft <= 0)
        return notCheckable("CRL " + url + ": troppe richieste per un certificato");
    --requestsLeft;
    FetchRequest request;
    request.url = url;
    // Base 64 in an LDAP answer takes a third more than the CRL itself.
    request.maxBytes = isLdap(url) ? maxCrlBytes / 3 * 4 + 64 * 1024 : maxCrlBytes;
    const FetchResult fetched = fetch(request, settings);
    if (!fetched.ok)
        return notCheckable("CRL " + url + ": " + fetched.error);
    const X509CrlPtr crl = decodeCrl(isLdap(url) ? crlFromLdapAnswer(fetched.data) : fetched.data);
    if (!crl)
        return notCheckable("CRL " + url + ": dati non leggibili come CRL");
    const std::string problem = crlProblem(crl.get(), cert, issuer, now);
    if (!problem.empty())
        return notCheckable("CRL " + url + ": " + problem);
    // Without a next update nobody can say how long it holds: used now only.
    if (X509_CRL_get0_nextUpdate(crl.get()) != nullptr)
        storeCachedCrl(path, derBytes(crl.get(), i2d_X509_CRL));
    return lookUp(crl.get(), cert, url);
}

} // namespace trevel
