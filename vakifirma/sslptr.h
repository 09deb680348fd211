// Owners of the OpenSSL objects vakifirma holds: each freed by its own
// function on every way out.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace vakifirma {

template <typename T, void (*Free)(T*)> struct SslFree
{
    void operator()(T* object) const { Free(object); }
};

inline void freeBioChain(BIO* bio)
{
    BIO_free_all(bio);
}
inline void freeCertStack(STACK_OF(X509) * certs)
{
    sk_X509_pop_free(certs, X509_free);
}
inline void freeCertRefs(STACK_OF(X509) * certs)
{
    sk_X509_free(certs);
}

using BioPtr = std::unique_ptr<BIO, SslFree<BIO, freeBioChain>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, SslFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
// A stack that owns its certificates, and one that only points at them.
using CertStackPtr = std::unique_ptr<STACK_OF(X509), SslFree<STACK_OF(X509), freeCertStack>>;
using CertRefsPtr = std::unique_ptr<STACK_OF(X509), SslFree<STACK_OF(X509), freeCertRefs>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, SslFree<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EssV1Ptr =
    std::unique_ptr<ESS_SIGNING_CERT, SslFree<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>>;
using EssV2Ptr =
    std::unique_ptr<ESS_SIGNING_CERT_V2, SslFree<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>>;

} // namespace vakifirma
