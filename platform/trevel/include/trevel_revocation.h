// Whether a certificate was revoked, as the verification library learns it
// from its authority: the CRLs of its distribution points (HTTP and LDAP)
// and its OCSP responder, through the proxies the library was given
// (setHTTPProxy for HTTP and OCSP, setSOCKSProxy for LDAP), with the CRLs
// kept in the library's folder until their next update. Every request is
// bounded (the TCP time-out, a size limit, a few requests per certificate);
// the calls block, so callers run them off any window's thread.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include <openssl/x509.h>

namespace trevel {

enum class RevocationStatus {
    Good,         // an authority's source says it was not revoked at the time asked
    Revoked,      // revoked at `revokedAt`, for `reason`
    NotCheckable, // offline, time-out, refused data, no source named: unknown
    NotChecked,   // checking is turned off (the caller's choice)
};

struct RevocationResult
{
    RevocationStatus status = RevocationStatus::NotChecked;
    std::string source;    // "CRL <url>" or "OCSP <url>" that answered
    std::string updated;   // the answer's thisUpdate, "dd/mm/yyyy hh:mm:ss UTC"
    std::string revokedAt; // Revoked: the revocation time, same form
    std::time_t revokedTime = 0;
    std::string reason;  // Revoked: the CRL reason in Italian, empty when none given
    bool onHold = false; // Revoked for certificateHold: suspended, it may come back
    std::string detail;  // NotCheckable: why, in Italian
};

// The status of `cert` (issued by `issuer`) as its authority tells it now:
// Revoked, with its date, whenever a source lists it; the caller decides
// what that date means for a signature made before or after it. The issuer
// the library's list holds is used over `issuer`, which serves only when the
// list has none (null: none); without either the status is NotCheckable.
RevocationResult checkRevocation(X509* cert, X509* issuer);

// The status of a certificate whose issuer is not trusted: never asked,
// since its CRL and OCSP addresses are then only the file author's choice
// (and would be fetched through the user's proxy, with the user's
// credentials). NotChecked, with the reason in `detail` while checking is on.
RevocationResult notCheckedUntrusted();

// While one lives on a thread, the revocation checks made on that thread end
// as soon as `cancelled` returns true: the request under way is dropped
// within a fraction of a second and the status is NotCheckable ("controllo
// annullato"). For a caller whose window closes while a check waits.
class RevocationCancel
{
public:
    explicit RevocationCancel(std::function<bool()> cancelled);
    ~RevocationCancel();
    RevocationCancel(const RevocationCancel&) = delete;
    RevocationCancel& operator=(const RevocationCancel&) = delete;

private:
    std::function<bool()> cancelled;
    const std::function<bool()>* outer;
};

// Where the fetched CRLs are kept: `folder` + "/crl". Until this is called
// (or after it is called with an empty folder), the folder init() was given.
// For a caller whose init() folder is a read-only list of authorities.
void setRevocationCacheFolder(const std::string& folder);

// Words for the outcome, as every view prints them after "Revoca: ":
// "non revocato (CRL http://…, aggiornata al …)", "REVOCATO il … (motivo)",
// "SOSPESO il … (certificato sospeso)" for a certificate on hold,
// "non verificabile: …", "non controllata (controllo disattivato)".
std::string revocationText(const RevocationResult& result);

} // namespace trevel
