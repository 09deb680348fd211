// Owners of the OpenSSL objects the engine uses: a std::unique_ptr with the
// matching free function, so that no way out of a function leaks one.
#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace kv::sign {

template <auto Free> struct FreeWith
{
    template <typename T> void operator()(T* object) const noexcept { Free(object); }
};

template <typename T, auto Free> using Owner = std::unique_ptr<T, FreeWith<Free>>;

using CmsPtr = Owner<CMS_ContentInfo, CMS_ContentInfo_free>;
using X509Ptr = Owner<X509, X509_free>;
using BioPtr = Owner<BIO, BIO_free_all>;
using MdCtxPtr = Owner<EVP_MD_CTX, EVP_MD_CTX_free>;
using PkeyCtxPtr = Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using AsnTimePtr = Owner<ASN1_TIME, ASN1_TIME_free>;
inline void freeCertificates(STACK_OF(X509) * certs)
{
    sk_X509_pop_free(certs, X509_free);
}
using X509StackPtr = Owner<STACK_OF(X509), freeCertificates>;

// Memory from OpenSSL_malloc (i2d with a null output pointer).
struct OpenSslFree
{
    void operator()(unsigned char* bytes) const noexcept { OPENSSL_free(bytes); }
};
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFree>;

} // namespace kv::sign
