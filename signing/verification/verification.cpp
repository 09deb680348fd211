/*
 * Verifies the signers of a CMS file and reduces the outcome to one verdict. The content is
 * streamed once through a chain of digest filters, and the signers then take their digests from
 * that chain, so the copy must finish before the first signer is checked. Signers become
 * SignerReports with their counter-signers nested inside; verdict() judges one report and
 * verdictOf walks the tree for the worst outcome. Trouble with the file as a whole travels in
 * Verification.failure, which kvVerifySignedFile maps to ErrNum and a return code.
 * exportEmbeddedContent uses the same reader but verifies nothing.
 */
#include "signing/verification.h"

#include <algorithm>
#include <vector>

#include <sys/stat.h>

#include <openssl/err.h>

#include "cardlib/kvP11.h"
#include "cardlib/kverrors.h"
#include "cardlib/sslowners.h"
#include "reading/signedfilereader.h"
#include "signing/signedsummary.h"
#include "verification/certreference.h"
#include "verification/countersignaturecheck.h"
#include "verification/digestpolicy.h"
#include "verification/revocationcheck.h"
#include "verification/signerfacts.h"

namespace kv::sign {
namespace {

// Starts from a fresh Verification, so what the caller had already filled in, such as `detached`,
// is not carried into a failed result.
Verification failure(std::string text, VerifyFailure kind)
{
    Verification result;
    result.error = std::move(text);
    result.failure = kind;
    return result;
}

// A sink that digests what is written to it with every signer's algorithm,
// as CMS_SignerInfo_verify_content expects to find the digests.
ssl::BioPtr digestSink(STACK_OF(CMS_SignerInfo) * signers)
{
    // The null BIO ends the chain: the bytes are wanted for their digests and then dropped.
    // Signers with the same algorithm share a filter, so SHA-256, SHA-256 and SHA-512 make two
    // filters.
    ssl::BioPtr chain(BIO_new(BIO_s_null()));
    std::vector<int> added;
    for (int i = 0; chain && i < sk_CMS_SignerInfo_num(signers); ++i) {
        X509_ALGOR* algorithm = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, i), nullptr, nullptr, &algorithm,
                                 nullptr);
        const ASN1_OBJECT* oid = nullptr;
        if (algorithm != nullptr)
            X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
        const EVP_MD* md = oid != nullptr ? EVP_get_digestbyobj(oid) : nullptr;
        if (md == nullptr ||
            std::find(added.begin(), added.end(), EVP_MD_get_type(md)) != added.end())
            continue; // an unknown algorithm fails that signer's check
        ssl::BioPtr filter(BIO_new(BIO_f_md()));
        if (!filter || BIO_set_md(filter.get(), md) != 1)
            return ssl::BioPtr();
        // The old chain now hangs behind the new filter, so ownership has to leave `chain` before
        // it is assigned again: otherwise the assignment would free BIOs still linked in.
        BIO_push(filter.get(), chain.release());
        chain = std::move(filter);
        added.push_back(EVP_MD_get_type(md));
    }
    return chain;
}

// The detached content, read from its own file into `sink`.
bool copyFile(BIO* content, BIO* sink, std::uint64_t total, const VerifyProgress& progress)
{
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    for (;;) {
        const int read = BIO_read(content, buffer.data(), static_cast<int>(buffer.size()));
        // Reading 0 bytes is the normal end, also for an empty content file, whose digest is then
        // that of no bytes.
        if (read == 0 || (read < 0 && BIO_eof(content)))
            return true;
        if (read < 0 || BIO_write(sink, buffer.data(), read) != read)
            return false;
        done += static_cast<std::uint64_t>(read);
        // The total is raised to what was read, since the file may have grown or its size be
        // unknown: with 0 as total and 500 bytes read, progress gets 500 of 500.
        if (progress && !progress(done, std::max(done, total)))
            return false;
    }
}

std::uint64_t sizeOf(const std::string& path)
{
    struct stat info
    {
    };
    // A failed stat gives 0, which does no harm to the copy: the size serves for progress and does
    // not bound the reading.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

} // namespace

Verification verifySignedFile(const std::string& path, const std::optional<std::string>& content,
                              const TrustList& trust)
{
    return verifySignedFile(path, content, trust, VerifyProgress());
}

Verification verifySignedFile(const std::string& path, const std::optional<std::string>& content,
                              const TrustList& trust, const VerifyProgress& progress)
{
    const SignedFile file = readSignedFile(path);
    if (!file.ok())
        return failure(file.error,
                       file.notSigned ? VerifyFailure::NotSigned : VerifyFailure::Unreadable);
    CMS_ContentInfo* cms = file.cms();

    Verification result;
    result.detached = !file.embedded();
    result.trailingPadding = file.file.input.parts.trailingPadding;
    // Settled before any content is opened or digested, so that a signature is never checked
    // against content from the wrong source.
    const std::string contentProblem = contentOptionProblem(file.embedded(), content.has_value());
    if (!contentProblem.empty())
        return failure(contentProblem, VerifyFailure::ContentOption);

    ssl::BioPtr contentFile;
    if (content) {
        contentFile.reset(BIO_new_file(content->c_str(), "rb"));
        if (!contentFile)
            return failure("Impossibile aprire il file del contenuto " + *content,
                           VerifyFailure::Unreadable);
    }

    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) == 0)
        return failure("Il file " + path + " non contiene firme", VerifyFailure::NotVerifiable);

    // The signers' certificates are looked for among the file's own.
    CMS_set1_signers_certs(cms, nullptr, 0);
    // The get1 call gives references of our own, which `certs` releases. The signers from the get0
    // call belong to the CMS structure, so `file` must outlive the loop below.
    ssl::X509StackPtr certs(CMS_get1_certs(cms));

    const ssl::BioPtr digests = digestSink(signers);
    if (!digests)
        return failure("Memoria insufficiente per la verifica", VerifyFailure::NotVerifiable);
    bool cancelled = false;
    // A stopped copy and a failed one both come back as false; the flag set here tells them apart,
    // which is why it is tested before `read`.
    const VerifyProgress watched = [&](std::uint64_t done, std::uint64_t total) {
        cancelled = progress && !progress(done, total);
        return !cancelled;
    };
    // contentOptionProblem has ruled out the mixed cases: an open contentFile means a detached
    // signature, and none means that the content is embedded.
    const bool read = contentFile
                          ? copyFile(contentFile.get(), digests.get(), sizeOf(*content), watched)
                          : copyEmbeddedContent(file, digests.get(), watched);
    if (cancelled)
        return failure("Verifica annullata", VerifyFailure::Cancelled);
    if (!read)
        return failure("Errore nella lettura del contenuto firmato", VerifyFailure::Unreadable);

    for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, i);
        SignerReport report;
        report.label = std::to_string(i + 1);
        X509* cert = nullptr;
        CMS_SignerInfo_get0_algs(signer, nullptr, &cert, nullptr, nullptr);
        report.signingTime = signingTime(signer);
        // A signer without a certificate is not skipped: its report keeps the signing time and the
        // problem, and its counter-signatures are still verified below.
        if (cert == nullptr) {
            report.problem = "certificato del firmatario assente nel file";
        } else {
            report.certificateFound = true;
            describeSigner(signer, cert, trust, report);
            const bool attributes = CMS_signed_get_attr_count(signer) > 0;
            // Without signed attributes the signature covers the content
            // itself, and checking the content checks the signature.
            report.digestValid = CMS_SignerInfo_verify_content(signer, digests.get()) == 1;
            // With signed attributes there are two links to check: the message digest attribute
            // must match the content, and the signature must cover the attributes. Keeping the
            // results apart shows which one broke: altered content with intact attributes gives a
            // bad digest and a good signature.
            report.signatureValid =
                attributes ? CMS_SignerInfo_verify(signer) == 1 : report.digestValid;
            checkCertificateReference(signer, cert, certs.get(), report);
            report.weakDigest = weakDigestOf(signer, signingMoment(signer));
            // Must follow describeSigner, which sets report.trusted: that value decides whether
            // the revocation question is asked at all.
            checkRevocationOf(cert, report);
        }
        // Must run before the report is moved into the result, as it reads report.label.
        report.counterSigners = verifyCounterSignatures(signer, certs.get(), report.label, trust);
        result.signers.push_back(std::move(report));
        // Failed checks leave entries in OpenSSL's error queue; emptying it keeps them from mixing
        // with those of the next signer.
        ERR_clear_error();
    }
    return result;
}

ContentExport exportEmbeddedContent(const std::string& path, int output,
                                    const VerifyProgress& progress)
{
    const SignedFile file = readSignedFile(path);
    if (!file.ok())
        return ContentExport::NotSigned;
    if (!file.embedded())
        return ContentExport::NotEmbedded;
    // BIO_NOCLOSE leaves the descriptor open when the sink is freed: it stays the caller's to
    // close.
    const ssl::BioPtr sink(BIO_new_fd(output, BIO_NOCLOSE));
    if (!sink)
        return ContentExport::WriteFailed;
    bool cancelled = false;
    bool writeFailed = false;
    const bool copied =
        copyEmbeddedContent(file, sink.get(), [&](std::uint64_t done, std::uint64_t total) {
            cancelled = progress && !progress(done, total);
            return !cancelled;
        });
    writeFailed = BIO_flush(sink.get()) != 1;
    // Tested before `copied`, so that a stop asked for is not reported as an unreadable file.
    if (cancelled)
        return ContentExport::Cancelled;
    if (!copied || writeFailed)
        return copied ? ContentExport::WriteFailed : ContentExport::Unreadable;
    return ContentExport::Done;
}

// The first match wins, so the order of the tests is the order of gravity: an MD5 signature that
// also lacks the certificate reference is WeakAlgorithm, not NotCades. An untrusted issuer has no
// result of its own here; verdictOf reads `trusted` separately.
SignerVerdict SignerReport::verdict() const
{
    // Revocation alone does not condemn a signature: with a revocation at second 1000, one made at
    // 999 goes on to the next tests, while one made at 1000, or with no declared time, is Invalid.
    if (!certificateFound || !signatureValid || !digestValid ||
        certReference == CertReference::Mismatch || certReference == CertReference::Unreadable ||
        signedAfterRevocation(*this))
        return SignerVerdict::Invalid;
    if (!weakDigest.empty())
        return SignerVerdict::WeakAlgorithm;
    // The order of the file's verdict: a missing attribute says more about
    // the signature than an unanswered revocation question.
    if (certReference == CertReference::Absent)
        return SignerVerdict::NotCades;
    if (trusted && revocation.status == trevel::RevocationStatus::NotCheckable)
        return SignerVerdict::NotChecked;
    return SignerVerdict::Valid;
}

Verdict verdictOf(const Verification& verification)
{
    // A Verification with neither failure nor signers would come out as Valid; verifySignedFile
    // prevents that by failing with NotVerifiable when the file has no signers.
    if (verification.failure != VerifyFailure::None)
        return Verdict::Invalid;
    bool untrusted = false;
    bool notCades = false;
    bool weak = false;
    bool notChecked = false;
    // A stack of pointers into `verification`, holding the reports still to judge. Their order
    // does not matter, since the outcomes are gathered in flags and Invalid ends the walk.
    // Counter-signers weigh as much as signers: one invalid counter-signature makes the whole file
    // Invalid.
    std::vector<const SignerReport*> pending;
    for (const SignerReport& signer : verification.signers)
        pending.push_back(&signer);
    while (!pending.empty()) {
        const SignerReport* report = pending.back();
        pending.pop_back();
        switch (report->verdict()) {
        case SignerVerdict::Invalid:
            return Verdict::Invalid;
        case SignerVerdict::WeakAlgorithm:
            weak = true;
            break;
        case SignerVerdict::NotChecked:
            notChecked = true;
            break;
        case SignerVerdict::NotCades:
            notCades = true;
            break;
        case SignerVerdict::Valid:
            break;
        }
        untrusted = untrusted || !report->trusted;
        for (const SignerReport& counter : report->counterSigners)
            pending.push_back(&counter);
    }
    // An untrusted issuer says more than an unanswered revocation question:
    // its signers are not asked about, and the file is "untrusted" as it was
    // before revocation was checked.
    if (weak)
        return Verdict::WeakAlgorithm;
    // Reached when no signer is weak. The flags are tested from gravest to mildest, so a file with
    // one NotCades signer and one untrusted signer is NotCades.
    if (notCades)
        return Verdict::NotCades;
    if (untrusted)
        return Verdict::Untrusted;
    return notChecked ? Verdict::NotChecked : Verdict::Valid;
}

} // namespace kv::sign

// Returns the Verdict as an int when the file could be judged and -1 when it could not, with the
// reason in ErrNum. A NotVerifiable file sets both: KVERR_UNPACK_CMS and Verdict::Invalid.
int kvVerifySignedFile(const char* signedFile, const char* contentFile, const char* caFolder)
{
    using namespace kv::sign;
    ErrNum = 0;
    if (signedFile == nullptr || caFolder == nullptr) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    try {
        const TrustList trust(caFolder);
        // Null becomes nullopt rather than an empty path, which would count as a content file
        // given and be refused for an embedded signature.
        const std::optional<std::string> content =
            contentFile != nullptr ? std::optional<std::string>(contentFile) : std::nullopt;
        const Verification verification = verifySignedFile(signedFile, content, trust);
        switch (verification.failure) {
        case VerifyFailure::None:
            return static_cast<int>(verdictOf(verification));
        case VerifyFailure::Unreadable:
            ErrNum = KVERR_OPEN_INPUT;
            return -1;
        case VerifyFailure::NotSigned:
        case VerifyFailure::ContentOption:
            ErrNum = KVERR_BAD_ARGUMENT;
            return -1;
        case VerifyFailure::NotVerifiable:
            // No signature to check: as vakifirma says, not valid.
            ErrNum = KVERR_UNPACK_CMS;
            return static_cast<int>(Verdict::Invalid);
        case VerifyFailure::Cancelled: // no progress function here: never cancelled
            return -1;
        }
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
    }
    return -1;
}
