// DER to PEM conversion of a certificate, in the caller's fixed buffer; also
// the way the certificate reader learns the key usage.
#include <cstring>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "cardlib/kvP11.h"
#include "certdecode.h"
#include "certquery.h"
#include "utility.h"

namespace {

// The caller's buffer: it holds the DER on entry and the PEM on return.
constexpr unsigned int kBufferSize = sizeof(certData::value);

} // namespace

int SCDERtoPEM(char* buffer, unsigned int* length, unsigned int* keyUsage)
{
    if (buffer == nullptr || length == nullptr || *length > kBufferSize) {
        ErrNum = KVERR_BAD_ARGUMENT;
        logit("SCDERtoPEM", "argomenti errati");
        return -1;
    }
    kv::cert::ignoreSigpipe();

    kv::cert::BioPtr pem(BIO_new(BIO_s_mem()));
    if (!pem) {
        ErrNum = KVERR_BIO_NEW;
        logit("SCDERtoPEM", "ERR_BIO_NEW");
        return -1;
    }
    const kv::cert::X509Ptr cert =
        kv::cert::decodeDer(reinterpret_cast<const unsigned char*>(buffer), *length);
    if (!cert)
        return -1;

    const int usage = kv::cert::keyUsageOctet(cert.get());
    if (usage >= 0 && keyUsage != nullptr)
        *keyUsage = static_cast<unsigned int>(usage);

    if (PEM_write_bio_X509(pem.get(), cert.get()) != 1) {
        logit("SCDERtoPEM", "error PEM_write_bio_X509");
        return -1;
    }
    char* text = nullptr;
    const long pemLength = BIO_get_mem_data(pem.get(), &text);
    // About a third longer than the DER: a certificate over ~11,800 bytes does
    // not fit once encoded, and the buffer is not ours to grow.
    if (text == nullptr || pemLength <= 0 || pemLength > static_cast<long>(kBufferSize)) {
        ErrNum = KVERR_BUFFER_OVERFLOW;
        logit("SCDERtoPEM",
              QString("PEM di %1 byte oltre il buffer di %2").arg(pemLength).arg(kBufferSize));
        return -1;
    }
    std::memcpy(buffer, text, static_cast<std::size_t>(pemLength));
    *length = static_cast<unsigned int>(pemLength);
    return 0;
}
