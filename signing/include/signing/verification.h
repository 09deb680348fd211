// Verification of a signed file: every signature and counter-signature, the
// signing-certificate reference, and who signed when, issued by whom.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "trevel_revocation.h"

namespace kv::sign {

// What the signing-certificate attribute (v2, or v1 on older files) says
// about the signer's certificate.
enum class CertReference {
    Matches,    // its first entry names the signer's certificate
    Absent,     // no signing-certificate attribute: PKCS#7, not CAdES-BES
    Mismatch,   // it names another certificate
    Unreadable, // repeated, or not a signing-certificate at all
};

// One signer's (or counter-signer's) verdict, worst first where they meet.
enum class SignerVerdict {
    Valid,         // a CAdES-BES signature that verifies
    NotCades,      // verifies, but carries no signing-certificate attribute
    WeakAlgorithm, // verifies, but with a digest no longer acceptable for its date
    Invalid,       // false, or not checkable; or signed after its certificate was revoked
    // verifies, but whether the certificate was revoked could not be learned
    NotChecked,
};

struct SignerReport
{
    std::string label;                      // "1", "2", counter-signatures "1.1", "1.1.1"
    bool certificateFound = false;          // the signer's certificate is in the file
    std::string name;                       // first and last name, else the common name (UTF-8)
    std::string taxCode;                    // codice fiscale; empty when the certificate has none
    std::string issuer;                     // issuer's common name (UTF-8)
    bool trusted = false;                   // the issuer is one of the trusted authorities
    std::optional<std::string> signingTime; // "dd/mm/yyyy hh:mm:ss UTC"
    bool signatureValid = false;            // the signature over the signed attributes
    bool digestValid = false;               // the signed digest matches what was signed
    CertReference certReference = CertReference::Absent;
    std::string certRefText; // what was found about that attribute
    std::string weakDigest;  // the digest's name when it is no longer acceptable, else empty
    std::string problem;     // why the signer could not be checked at all
    std::string certificate; // the signer's certificate in DER, empty when not in the file
    // Whether the signing time lies within the certificate's validity; none
    // without a signing time or a certificate.
    std::optional<bool> certValidAtSigningTime;
    // The signing time as a moment, to compare with a revocation's.
    std::optional<std::time_t> signedAt;
    // The certificate's revocation status, as its authority tells it now.
    // Revoked before the signing time (or without one) makes the signature
    // invalid; revoked after it, the signature stays valid and this says so.
    trevel::RevocationResult revocation;
    std::vector<SignerReport> counterSigners;

    // The signer alone, without its counter-signers.
    SignerVerdict verdict() const;
    bool valid() const { return verdict() == SignerVerdict::Valid; }
};

// Why a file could not be verified at all.
enum class VerifyFailure {
    None,
    Unreadable,    // the signed file or the content file cannot be read
    NotSigned,     // the signed file is read, but it is not a signed file
    ContentOption, // a detached file without its content, or an embedded one with a second
    NotVerifiable, // no signature in the file, or no memory to check them
    Cancelled,     // the caller's progress function stopped it
};

struct Verification
{
    std::string error; // the file could not be verified at all (Italian)
    VerifyFailure failure = VerifyFailure::None;
    bool detached = false;
    // Zero bytes and line ends after the signed object, which some producers
    // pad their files with; any other trailing byte makes the file unreadable.
    std::uint64_t trailingPadding = 0;
    std::vector<SignerReport> signers;
};

// The outcome over every signer and counter-signer, the worst of them. The
// numbers are those of the C interface below and stay as they are.
//   Valid          every signature CAdES-BES and valid, every issuer trusted
//   Untrusted      as Valid, but some issuer is not a trusted authority
//   NotCades       every signature valid, some without signing-certificate
//                  attribute: a valid PKCS#7 signature, not CAdES-BES
//   WeakAlgorithm  every signature verifies, but some with a digest no longer
//                  acceptable (MD5; SHA-1 after the cut-off date): not
//                  trustworthy by its algorithm, though not false
//   Invalid        some signature false or not checkable, made after its
//                  certificate was revoked, or the file could not be
//                  verified at all
//   NotChecked     no signature false or weak, but for some certificate the
//                  revocation status could not be learned (offline, time-out,
//                  no source named): "not checked", never "valid"
// A weak digest beats a missing attribute, which beats an untrusted issuer,
// which beats an unknown revocation status (the signers of an untrusted
// issuer are not asked about): each says less about the signature than the
// one before it.
enum class Verdict {
    Valid = 0,
    Untrusted = 1,
    NotCades = 2,
    WeakAlgorithm = 3,
    Invalid = 4,
    NotChecked = 5
};
Verdict verdictOf(const Verification& verification);

// Revoked at or before the signing time, or revoked with no signing time
// to show that the signature came first.
bool signedAfterRevocation(const SignerReport& report);

// The installation's trusted authorities, as the verification library sees
// them once initialised with the folder holding caCertsList.
class TrustList
{
public:
    explicit TrustList(const std::string& folder);
    bool ready() const { return initialised; }
    bool trusts(X509* cert) const;

private:
    bool initialised = false;
};

// `trust`: the authorities whose certificates the signers' issuers must be.
Verification verifySignedFile(const std::string& path, const std::optional<std::string>& content,
                              const TrustList& trust);

// Told the content bytes digested so far and the content's length, from the
// verifying thread, after each block; answering false stops the work.
using VerifyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The same, telling `progress` how the content's pass goes; a false answer
// ends it with VerifyFailure::Cancelled.
Verification verifySignedFile(const std::string& path, const std::optional<std::string>& content,
                              const TrustList& trust, const VerifyProgress& progress);

// How writing a signed file's embedded content went.
enum class ContentExport { Done, NotSigned, NotEmbedded, Unreadable, WriteFailed, Cancelled };

// Writes the embedded content of the signed file at `path` (DER or base 64)
// to the open descriptor `output`, as a stream; `progress` as above.
ContentExport exportEmbeddedContent(const std::string& path, int output,
                                    const VerifyProgress& progress = VerifyProgress());

} // namespace kv::sign

// The same verdict through the engine's C-style interface: verifies
// `signedFile` (DER or base 64), with `contentFile` beside a detached
// signature (null for an embedded one), trusting the authorities of
// `caFolder`'s caCertsList. Returns the Verdict's number (Invalid, with
// ErrNum KVERR_UNPACK_CMS, for a file without signatures), or -1 when the
// file could not be verified at all, with ErrNum set: KVERR_OPEN_INPUT (a
// file cannot be read), KVERR_UNPACK_CMS (not a signed file),
// KVERR_BAD_ARGUMENT (content given or missing wrongly).
int kvVerifySignedFile(const char* signedFile, const char* contentFile, const char* caFolder);
