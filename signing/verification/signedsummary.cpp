/*
 * Lists who signed a file without checking any signature, and words the complaint when a content
 * file is given or left out against what the signed file holds.
 */
#include "signing/signedsummary.h"

#include <openssl/cms.h>
#include <openssl/err.h>

#include "reading/signedfilereader.h"
#include "verification/signerfacts.h"

namespace kv::sign {

SignedFileSummary summariseSignedFile(const std::string& path)
{
    SignedFileSummary summary;
    const SignedFile file = readSignedFile(path);
    summary.error = file.error;
    if (!file.ok())
        return summary;
    summary.embedded = file.embedded();
    // The signers' certificates are looked for among the file's own.
    CMS_set1_signers_certs(file.cms(), nullptr, 0);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(file.cms());
    for (int i = 0; signers != nullptr && i < sk_CMS_SignerInfo_num(signers); ++i) {
        X509* cert = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, i), nullptr, &cert, nullptr,
                                 nullptr);
        // A signer whose certificate is not in the file keeps its place as nullopt: three signers
        // with the second unmatched give name, nullopt, name.
        summary.signers.push_back(cert != nullptr ? std::optional(personName(cert)) : std::nullopt);
    }
    // Certificate lookups that failed may leave entries in OpenSSL's error queue, where a later
    // call would find them.
    ERR_clear_error();
    return summary;
}

std::string contentOptionProblem(bool embedded, bool contentGiven)
{
    if (!embedded && !contentGiven)
        return "La firma è separata dal contenuto: indicare il file del contenuto con --content";
    if (embedded && contentGiven)
        return "Il file firmato contiene già il contenuto: --content non serve";
    return {};
}

} // namespace kv::sign
