// The changes the engine makes to a signed file, planned as splices: a
// signer added last, a certificate and a digest algorithm added when the
// file lacks them, a counter-signature added to one signer's unsigned
// attributes. Each one names the elements it grows.
//
// The SignedData's version needs no change for any of these: what we add
// (a version 1 SignerInfo naming its certificate by issuer and serial, an
// X.509 certificate, an attribute) asks for no version above the one the
// file already had to carry for what it holds.
#pragma once

#include <vector>

#include "writing/spliceplan.h"

namespace kv::sign {

class SignedSplice
{
public:
    SignedSplice(const der::ByteSource& source, const SignedLayout& layout);

    // Appends the certificate to the certificates unless one with the same
    // bytes is there (creating the field when absent).
    bool addCertificate(const std::vector<unsigned char>& certDer);
    // Adds the digest algorithm unless one with its OBJECT IDENTIFIER is
    // there.
    bool addDigestAlgorithm(const std::vector<unsigned char>& algorithm);
    // Appends a SignerInfo after the last one; the index of its insertion.
    std::size_t addSigner(std::vector<unsigned char> signerInfo);
    // Adds a counter-signature value to the signer at `index`: into its
    // countersignature attribute when it has one, else in a new one
    // (creating the unsigned attributes when absent).
    bool addCounterSignature(std::size_t index, const std::vector<unsigned char>& value);

    // The plan, with the headers around the changes re-encoded.
    SplicePlan& finishPlan();

private:
    const der::ByteSource& source;
    const SignedLayout& layout;
    SplicePlan plan;
    std::vector<Span> grown;
};

} // namespace kv::sign
