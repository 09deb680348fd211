// Owners of OpenSSL objects: a std::unique_ptr whose deleter is the object's
// own free function, so that no way out of a function leaks one. Shared by
// the card library, the signing engine and vakifirma.
//
// Header only, and it only names the free functions: nothing here is called
// unless an owner is used, so a binary that loads libcrypto on demand (its
// forwarders in place of the library) needs forwarders for the owners it
// uses, no more.
#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace kv::ssl {

template <auto Free> struct FreeWith
{
    template <typename T> void operator()(T* object) const noexcept { Free(object); }
};

template <typename T, auto Free> using Owner = std::unique_ptr<T, FreeWith<Free>>;

inline void freeCertificates(STACK_OF(X509) * certs)
{
    sk_X509_pop_free(certs, X509_free);
}
inline void freeCertificateRefs(STACK_OF(X509) * certs)
{
    sk_X509_free(certs);
}
// OPENSSL_free is a macro naming the caller's file and line.
inline void freeBytes(unsigned char* bytes)
{
    OPENSSL_free(bytes);
}

using X509Ptr = Owner<X509, X509_free>;
// A BIO and every BIO pushed after it.
using BioPtr = Owner<BIO, BIO_free_all>;
using CmsPtr = Owner<CMS_ContentInfo, CMS_ContentInfo_free>;
using MdCtxPtr = Owner<EVP_MD_CTX, EVP_MD_CTX_free>;
using EncodeCtxPtr = Owner<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free>;
using PkeyCtxPtr = Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using AsnTimePtr = Owner<ASN1_TIME, ASN1_TIME_free>;
using BitStringPtr = Owner<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using EssV1Ptr = Owner<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>;
using EssV2Ptr = Owner<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>;
// A stack that owns its certificates, and one that only points at them.
using X509StackPtr = Owner<STACK_OF(X509), freeCertificates>;
using X509RefsPtr = Owner<STACK_OF(X509), freeCertificateRefs>;
// Bytes OpenSSL allocated for the caller (i2d with a null output pointer).
using OpenSslBytes = Owner<unsigned char, freeBytes>;

} // namespace kv::ssl
