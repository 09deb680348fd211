// Owners of the OpenSSL and libcurl objects of the revocation check. The
// library stands apart from the program's own code, so it has its own.
#pragma once

#include <memory>

#include <curl/curl.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace trevel {

template <typename T, void (*Free)(T*)> struct FreeWith
{
    void operator()(T* object) const noexcept { Free(object); }
};

using StorePtr = std::unique_ptr<X509_STORE, FreeWith<X509_STORE, X509_STORE_free>>;
using X509CrlPtr = std::unique_ptr<X509_CRL, FreeWith<X509_CRL, X509_CRL_free>>;
using OcspRequestPtr = std::unique_ptr<OCSP_REQUEST, FreeWith<OCSP_REQUEST, OCSP_REQUEST_free>>;
using OcspResponsePtr = std::unique_ptr<OCSP_RESPONSE, FreeWith<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using OcspBasicPtr = std::unique_ptr<OCSP_BASICRESP, FreeWith<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using OcspCertIdPtr = std::unique_ptr<OCSP_CERTID, FreeWith<OCSP_CERTID, OCSP_CERTID_free>>;
using DistPointsPtr =
    std::unique_ptr<CRL_DIST_POINTS, FreeWith<CRL_DIST_POINTS, CRL_DIST_POINTS_free>>;
using IssuingPointPtr =
    std::unique_ptr<ISSUING_DIST_POINT, FreeWith<ISSUING_DIST_POINT, ISSUING_DIST_POINT_free>>;
using InfoAccessPtr = std::unique_ptr<AUTHORITY_INFO_ACCESS,
                                      FreeWith<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>>;
using ExtendedKeyUsagePtr =
    std::unique_ptr<EXTENDED_KEY_USAGE, FreeWith<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>>;

struct X509StackFree
{
    void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_free(stack); }
};
// Holds the stack only, never the certificates in it.
using X509ViewStackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

using CurlPtr = std::unique_ptr<CURL, FreeWith<CURL, curl_easy_cleanup>>;
using CurlListPtr = std::unique_ptr<curl_slist, FreeWith<curl_slist, curl_slist_free_all>>;

} // namespace trevel
