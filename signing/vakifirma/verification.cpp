/*
 * Verifies the signatures of a CMS file, counter-signatures included, and turns the outcome into
 * an exit code. The content is first drawn through OpenSSL's digest filters to its end; the
 * signers are then checked against the digests left in that chain, so reading must come before the
 * loop. Problems with the file or the options return early with an error and its exit code, while
 * a bad signature is recorded in its signer's report and the remaining signers are still checked.
 */
#include "verification.h"

#include <vector>

#include <openssl/err.h>

#include "countersignature.h"
#include "exitcodes.h"
#include "signedfile.h"
#include "signerfacts.h"
#include "sslptr.h"

namespace vakifirma {
namespace {

// Frees what CMS_dataInit put in front of the caller's content stream, and
// leaves that stream to its own owner.
struct DataChain
{
    BIO* chain = nullptr;
    BIO* content = nullptr;
    ~DataChain()
    {
        // Stops at the caller's stream, or at the end of the chain when content is null because it
        // is embedded. BIO_pop comes before the free, as it returns the next link.
        while (chain != nullptr && chain != content) {
            BIO* next = BIO_pop(chain);
            BIO_free(chain);
            chain = next;
        }
    }
};

// Reads the content through the digest filters of every signer's algorithm;
// false on a read error.
bool digestContent(BIO* chain)
{
    // The bytes themselves are dropped; reading them is what feeds the filters.
    std::vector<char> buffer(1 << 16);
    int read = 0;
    do
        read = BIO_read(chain, buffer.data(), static_cast<int>(buffer.size()));
    while (read > 0);
    return read == 0;
}

Verification failure(std::string text, int exit)
{
    Verification result;
    result.error = std::move(text);
    result.errorExit = exit;
    return result;
}

} // namespace

Verification verifySignedFile(const std::string& path, const std::optional<std::string>& content,
                              const TrustList& trust)
{
    SignedFile file = readSignedFile(path);
    if (!file.cms)
        return failure(file.error, ExitFile);
    CMS_ContentInfo* cms = file.cms.get();

    Verification result;
    result.detached = CMS_is_detached(cms) == 1;
    const std::string contentProblem = contentOptionProblem(!result.detached, content.has_value());
    if (!contentProblem.empty())
        return failure(contentProblem, ExitUsage);

    BioPtr contentFile;
    if (content) {
        contentFile.reset(BIO_new_file(content->c_str(), "rb"));
        if (!contentFile)
            return failure("Impossibile aprire il file del contenuto " + *content, ExitFile);
    }

    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    // An empty list must be an error: verificationExit would find nothing invalid or untrusted in
    // it and return ExitOk.
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) == 0)
        return failure("Il file " + path + " non contiene firme", ExitInvalid);

    // The signers' certificates are looked for among the file's own.
    CMS_set1_signers_certs(cms, nullptr, 0);
    CertStackPtr certs(CMS_get1_certs(cms));

    // Declared after file and contentFile, so it is destroyed first, while the CMS structure and
    // the stream it refers to still exist.
    DataChain data;
    data.content = contentFile.get();
    data.chain = CMS_dataInit(cms, contentFile.get());
    if (data.chain == nullptr)
        return failure("Il contenuto firmato del file " + path + " non è leggibile", ExitFile);
    if (!digestContent(data.chain))
        return failure("Errore nella lettura del contenuto firmato", ExitFile);

    for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, i);
        SignerReport report;
        report.label = std::to_string(i + 1);
        X509* cert = nullptr;
        // Gives null unless CMS_set1_signers_certs matched a certificate to this signer; the
        // pointer is borrowed and not freed here.
        CMS_SignerInfo_get0_algs(signer, nullptr, &cert, nullptr, nullptr);
        report.signingTime = signingTime(signer);
        if (cert == nullptr) {
            report.problem = "certificato del firmatario assente nel file";
        } else {
            report.certificateFound = true;
            describeCertificate(cert, trust, report);
            const bool attributes = CMS_signed_get_attr_count(signer) > 0;
            // Without signed attributes the signature covers the content
            // itself, and checking the content checks the signature.
            report.digestValid = CMS_SignerInfo_verify_content(signer, data.chain) == 1;
            // With signed attributes two separate things must hold: the content matches the digest
            // among them, and the signature covers the attributes.
            report.signatureValid =
                attributes ? CMS_SignerInfo_verify(signer) == 1 : report.digestValid;
            checkCertificateReference(signer, cert, report);
        }
        report.counterSigners = verifyCounterSignatures(signer, certs.get(), report.label, trust);
        result.signers.push_back(std::move(report));
        ERR_clear_error();
    }
    return result;
}

int verificationExit(const Verification& verification)
{
    if (!verification.error.empty())
        return verification.errorExit;
    bool untrusted = false;
    bool invalid = false;
    std::vector<const SignerReport*> pending;
    for (const SignerReport& signer : verification.signers)
        pending.push_back(&signer);
    // An explicit stack walks counter-signatures of any depth. The walk does not stop early: a
    // valid but untrusted signer with an invalid counter-signature sets both flags, and invalid
    // wins below.
    while (!pending.empty()) {
        const SignerReport* report = pending.back();
        pending.pop_back();
        invalid = invalid || !report->valid();
        untrusted = untrusted || !report->trusted;
        for (const SignerReport& counter : report->counterSigners)
            pending.push_back(&counter);
    }
    if (invalid)
        return ExitInvalid;
    return untrusted ? ExitUntrusted : ExitOk;
}

} // namespace vakifirma
