// The certificate's OCSP responder: a request with a nonce, POSTed; the
// answer believed only when signed by the issuer itself or by a responder
// the issuer certified for OCSP signing, about this very certificate, and
// within its this-update / next-update window.
#include <openssl/rand.h>

#include "asntime.h"
#include "derbytes.h"
#include "fetch.h"
#include "revocationowners.h"
#include "revocationreason.h"
#include "revocationsources.h"

namespace trevel {
namespace {

bool validNow(X509* cert)
{
    return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

// The issuer itself, or a certificate the issuer signed for OCSP signing.
bool authorisedResponder(X509* signer, X509* issuer)
{
    if (X509_cmp(signer, issuer) == 0)
        return true;
    EVP_PKEY* issuerKey = X509_get0_pubkey(issuer);
    // Without the extension X509_get_extended_key_usage allows everything.
    return X509_NAME_cmp(X509_get_issuer_name(signer), X509_get_subject_name(issuer)) == 0 &&
           issuerKey != nullptr && X509_verify(signer, issuerKey) == 1 &&
           (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
           (X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN) != 0 && validNow(signer);
}

// Why the signed answer cannot be believed; empty when it can.
std::string signatureProblem(OCSP_BASICRESP* basic, X509* issuer)
{
    const X509ViewStackPtr extra(sk_X509_new_null());
    if (!extra || sk_X509_push(extra.get(), issuer) <= 0)
        return "memoria insufficiente";
    X509* signer = nullptr;
    if (OCSP_resp_get0_signer(basic, &signer, extra.get()) != 1 || signer == nullptr)
        return "risposta firmata da un responder sconosciuto";
    // The signature alone: who may sign for the issuer is decided below.
    const StorePtr noAnchors(X509_STORE_new());
    if (!noAnchors || OCSP_basic_verify(basic, extra.get(), noAnchors.get(), OCSP_NOVERIFY) != 1)
        return "firma della risposta non valida";
    if (!authorisedResponder(signer, issuer))
        return "risposta firmata da un responder non autorizzato dall'autorità";
    return {};
}

} // namespace

RevocationResult ocspStatus(X509* cert, X509* issuer, const std::string& url,
                            const NetworkSettings& settings, int& requestsLeft)
{
    const std::string where = "OCSP " + url + ": ";
    const OcspCertIdPtr id(OCSP_cert_to_id(EVP_sha1(), cert, issuer));
    const OcspRequestPtr request(OCSP_REQUEST_new());
    if (!id || !request)
        return notCheckable(where + "richiesta non preparata");
    OCSP_CERTID* asked = OCSP_CERTID_dup(id.get());
    if (asked == nullptr || OCSP_request_add0_id(request.get(), asked) == nullptr) {
        OCSP_CERTID_free(asked);
        return notCheckable(where + "richiesta non preparata");
    }
    if (OCSP_request_add1_nonce(request.get(), nullptr, -1) != 1)
        return notCheckable(where + "richiesta non preparata");
    if (requestsLeft <= 0)
        return notCheckable(where + "troppe richieste per un certificato");
    --requestsLeft;

    FetchRequest post;
    post.url = url;
    post.body = derBytes(request.get(), i2d_OCSP_REQUEST);
    post.contentType = "application/ocsp-request";
    post.maxBytes = maxOcspBytes;
    if (post.body.empty())
        return notCheckable(where + "richiesta non preparata");
    const FetchResult fetched = fetch(post, settings);
    if (!fetched.ok)
        return notCheckable(where + fetched.error);

    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(fetched.data.data());
    const OcspResponsePtr response(
        d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(fetched.data.size())));
    if (!response)
        return notCheckable(where + "risposta non leggibile");
    const int responseStatus = OCSP_response_status(response.get());
    if (responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return notCheckable(where + "il responder ha risposto " +
                            OCSP_response_status_str(responseStatus));
    const OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
    if (!basic)
        return notCheckable(where + "risposta non leggibile");
    // 1: our nonce came back; -1: the responder sends none. Accepted: large
    // responders serve pre-made answers and often leave the nonce out, and
    // refusing them would leave most certificates unchecked; such an answer
    // could be replayed, but only within its own thisUpdate..nextUpdate
    // window, checked below. A different nonce, or one we never sent, is a
    // replayed or foreign answer.
    const int nonce = OCSP_check_nonce(request.get(), basic.get());
    if (nonce != 1 && nonce != -1)
        return notCheckable(where + "la risposta non corrisponde alla richiesta (nonce)");
    const std::string problem = signatureProblem(basic.get(), issuer);
    if (!problem.empty())
        return notCheckable(where + problem);

    int status = V_OCSP_CERTSTATUS_UNKNOWN;
    int reason = -1;
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    if (OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revokedAt, &thisUpdate,
                              &nextUpdate) != 1)
        return notCheckable(where + "la risposta non riguarda questo certificato");
    // Without a next update the answer says "ask again any time": it is
    // believed for a day.
    const long maxAge = nextUpdate != nullptr ? -1 : 24L * 60 * 60;
    if (OCSP_check_validity(thisUpdate, nextUpdate, clockSkewSeconds, maxAge) != 1)
        return notCheckable(where + "risposta scaduta o non ancora valida (emessa il " +
                            timeText(thisUpdate) + ")");
    if (status == V_OCSP_CERTSTATUS_UNKNOWN)
        return notCheckable(where + "il responder non conosce il certificato");

    RevocationResult result;
    result.source = "OCSP " + url;
    result.updated = timeText(thisUpdate);
    if (status == V_OCSP_CERTSTATUS_GOOD) {
        result.status = RevocationStatus::Good;
        return result;
    }
    result.status = RevocationStatus::Revoked;
    result.revokedAt = timeText(revokedAt);
    result.revokedTime = timeValue(revokedAt);
    result.reason = revocationReasonText(reason);
    result.onHold = reason == certificateHoldReason;
    return result;
}

} // namespace trevel
