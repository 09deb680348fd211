// Whether a certificate is valid now.
#include <ctime>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "cardlib/sslowners.h"
#include "signing/kvsign.h"

// Times are compared as times: a certificate valid past 2049 carries
// GeneralizedTime with a four-digit year, which a comparison of the first
// characters of the texts would misjudge.
int CheckCertDate(char* certPem)
{
    if (certPem == nullptr)
        return -1;
    kv::ssl::BioPtr bio(BIO_new_mem_buf(certPem, -1));
    if (!bio)
        return -1;
    kv::ssl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!cert)
        return -1;
    const std::time_t now = std::time(nullptr);
    const int fromNow = ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert.get()), now);
    const int untilNow = ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert.get()), now);
    if (fromNow == -2 || untilNow == -2)
        return -1;
    return fromNow <= 0 && untilNow >= 0 ? 0 : -1;
}
