// Verification of a signed file: every signature and counter-signature, the
// signing-certificate reference, and who signed when, issued by whom.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>

namespace kv::sign {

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
    bool certRefValid = false; // the signing-certificate attribute names this certificate
    std::string certRefText;   // what was found about that attribute
    std::string problem;       // why the signer could not be checked at all
    std::string certificate;   // the signer's certificate in DER, empty when not in the file
    // Whether the signing time lies within the certificate's validity; none
    // without a signing time or a certificate.
    std::optional<bool> certValidAtSigningTime;
    std::vector<SignerReport> counterSigners;

    bool valid() const { return certificateFound && signatureValid && digestValid && certRefValid; }
};

// Why a file could not be verified at all.
enum class VerifyFailure {
    None,
    Unreadable,    // the signed file or the content file cannot be read, or is not a signed file
    ContentOption, // a detached file without its content, or an embedded one with a second
    NotVerifiable, // no signature in the file, or no memory to check them
    Cancelled,     // the caller's progress function stopped it
};

struct Verification
{
    std::string error; // the file could not be verified at all (Italian)
    VerifyFailure failure = VerifyFailure::None;
    bool detached = false;
    std::vector<SignerReport> signers;
};

// The outcome over every signer and counter-signer: invalid beats untrusted.
enum class Verdict { Valid, Untrusted, Invalid };
Verdict verdictOf(const Verification& verification);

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
