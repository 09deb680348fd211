/*
 * Has OpenSSL build one signer inside a private CMS without content, then cuts the SignerInfo and
 * its digest algorithm out of that CMS's encoding by their byte positions. create has to succeed
 * first; signerInfo then gives a placeholder, and gives the final bytes once finish has put in the
 * digest and signature. Both cut-outs encode the CMS afresh, so they show its state at the time of
 * the call.
 */
#include "device/addedsigner.h"

#include <openssl/err.h>

#include "device/devicesigner.h"
#include "reading/elementlayout.h"
#include "writing/cmswriter.h"

namespace kv::sign {

namespace {

// The one signer of our own CMS, and its one digest algorithm.
bool cutOut(CMS_ContentInfo* cms, std::vector<unsigned char>& signerInfo,
            std::vector<unsigned char>& algorithm)
{
    const std::vector<unsigned char> der = encodeCms(cms);
    const der::MemorySource source(der.data(), der.size());
    SignedLayout layout;
    // Exactly one of each is required, since element 0 is taken below; a CMS that yields no bytes
    // stops here.
    if (der.empty() || !readLayout(source, layout) || layout.signers.size() != 1 ||
        layout.digestAlgorithmList.size() != 1)
        return false;
    const Span& signer = layout.signers[0];
    const Span& digest = layout.digestAlgorithmList[0];
    return der::readBytes(source, signer.start, signer.end, signerInfo) &&
           der::readBytes(source, digest.start, digest.end, algorithm);
}

} // namespace

bool NewSigner::create(X509* cert, const std::vector<unsigned char>& contentType)
{
    const unsigned char* at = contentType.data();
    ssl::Owner<ASN1_OBJECT, ASN1_OBJECT_free> type(
        d2i_ASN1_OBJECT(nullptr, &at, static_cast<long>(contentType.size())));
    // CMS_PARTIAL leaves the structure open, so that the content type and the signer can still be
    // set.
    cms.reset(CMS_sign(nullptr, nullptr, nullptr, nullptr,
                       CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
    signer = type && cms && CMS_set1_eContentType(cms.get(), type.get()) == 1
                 ? addSigner(cms.get(), cert, CMS_BINARY | CMS_NOSMIMECAP | CMS_DETACHED)
                 : nullptr;
    ERR_clear_error();
    return signer != nullptr;
}

std::vector<unsigned char> NewSigner::signerInfo() const
{
    std::vector<unsigned char> info, algorithm;
    return cms && cutOut(cms.get(), info, algorithm) ? info : std::vector<unsigned char>{};
}

std::vector<unsigned char> NewSigner::digestAlgorithm() const
{
    std::vector<unsigned char> info, algorithm;
    return cms && cutOut(cms.get(), info, algorithm) ? algorithm : std::vector<unsigned char>{};
}

bool NewSigner::finish(const unsigned char* digest, std::size_t length)
{
    // The digest goes in before signing because the signature covers the attributes that hold it.
    return signer != nullptr && setMessageDigest(signer, digest, length) && signWithDevice(signer);
}

} // namespace kv::sign
