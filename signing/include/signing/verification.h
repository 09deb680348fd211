// Verification of a signed file: every signature and counter-signature, the
// signing-certificate reference, and who signed when, issued by whom.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vakifirma {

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
    std::vector<SignerReport> counterSigners;

    bool valid() const { return certificateFound && signatureValid && digestValid && certRefValid; }
};

struct Verification
{
    std::string error; // the file could not be verified at all (Italian)
    int errorExit = 0; // exit status for that error
    bool detached = false;
    std::vector<SignerReport> signers;
};

class TrustList;

// `trust`: the authorities whose certificates the signers' issuers must be.
Verification verifySignedFile(const std::string& path, const std::optional<std::string>& content,
                              const TrustList& trust);

// Exit status for a verification: invalid beats untrusted.
int verificationExit(const Verification& verification);

} // namespace vakifirma
