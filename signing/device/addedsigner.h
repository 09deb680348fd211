// A signer to be added to an existing file, made by OpenSSL in a CMS of its
// own (so that the file's other signers are never decoded and encoded again)
// and cut out of it, together with its digest algorithm.
#pragma once

#include <cstddef>
#include <vector>

#include "cardlib/sslowners.h"

namespace kv::sign {

class NewSigner
{
public:
    // A SHA-256 signer for `cert` over content of the type whose OBJECT
    // IDENTIFIER element is `contentType`, with placeholders of the final
    // sizes for its message digest and its signature.
    bool create(X509* cert, const std::vector<unsigned char>& contentType);

    // The SignerInfo and its digest AlgorithmIdentifier as they go into the
    // file; empty when they cannot be encoded.
    std::vector<unsigned char> signerInfo() const;
    std::vector<unsigned char> digestAlgorithm() const;

    // Sets the content's digest and has the device sign; the SignerInfo
    // keeps its size. ErrNum is left by the device on failure.
    bool finish(const unsigned char* digest, std::size_t length);

private:
    ssl::CmsPtr cms;
    CMS_SignerInfo* signer = nullptr;
};

} // namespace kv::sign
