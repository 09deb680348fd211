// Decoding of certificates handed to the library as bytes. Every certificate
// function goes through decodeCertificate(), so the DER-then-PEM rule, the
// error numbers and the log lines live in one place.
#pragma once

#include <openssl/x509.h>

#include "cardlib/sslowners.h"

namespace kv::cert {

// The project's owners, under the names the certificate functions use.
using X509Ptr = kv::ssl::X509Ptr;
using BioPtr = kv::ssl::BioPtr;

// Log texts of one caller: the functions grew different wordings for the same
// two failures, and some log nothing at all (null text).
struct DecodeLog
{
    const char* notCertificate;
    const char* noStream;
};
inline constexpr DecodeLog kUsualLog{"PEM_read_bio_X509 == NULL", "BIO_new_mem_buf == NULL"};
inline constexpr DecodeLog kQuietLog{nullptr, nullptr};

// Decodes `length` bytes as DER, then as PEM. On failure returns null, sets
// ErrNum (KVERR_BIO_NEW when the bytes cannot be wrapped - null pointer,
// negative or oversized length - and KVERR_READ_TOKEN_CERT when they are not
// a certificate) and writes the caller's log line under `place`. Leaves
// OpenSSL's error queue empty either way.
X509Ptr decodeCertificate(const char* place, const unsigned char* data, long length,
                          const DecodeLog& log);

// Decodes DER only (no PEM fallback), quietly; null when it is not a
// certificate.
X509Ptr decodeDer(const unsigned char* data, long length);

// The process ignores SIGPIPE from the first certificate call on; the card
// library never wants to die on a closed pipe.
void ignoreSigpipe();

} // namespace kv::cert
