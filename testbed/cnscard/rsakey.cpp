/*
 * Loads an RSA private key from a PEM file and applies it to single blocks through OpenSSL's EVP
 * interface. No padding is added or removed, so one operation serves both signing and deciphering,
 * and the padding is left to the caller. The OpenSSL objects are held by owning pointers, so early
 * returns free them.
 */
#include "testbed/cnscard/rsakey.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace cns {

std::optional<RsaKey> RsaKey::load(const QString& file, QString* error)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_file(QFile::encodeName(file).constData(), "r"), BIO_free);
    // A file that cannot be opened gives a null key here and ends in the same error as a file with
    // no key or a key of another kind.
    Owner key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr,
              EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        *error = QString("%1: no RSA private key in PEM form").arg(file);
        return std::nullopt;
    }
    return RsaKey(std::move(key));
}

int RsaKey::bits() const
{
    return EVP_PKEY_get_bits(key.get());
}

int RsaKey::modulusBytes() const
{
    return EVP_PKEY_get_size(key.get());
}

std::optional<QByteArray> RsaKey::privateOperation(const QByteArray& block) const
{
    // The block must be as long as the modulus: 128 bytes for RSA-1024, 256 for RSA-2048. Shorter
    // input is not filled up with zeros.
    if (block.size() != modulusBytes())
        return std::nullopt;
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
    // Decryption without padding is the bare private-key operation; it also
    // refuses a block not smaller than the modulus.
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) <= 0)
        return std::nullopt;
    QByteArray out(modulusBytes(), '\0');
    // Goes in as the room available and comes back as the bytes written. Without padding the
    // result fills the whole modulus length, leading zeros included, so another length counts as
    // failure.
    std::size_t length = static_cast<std::size_t>(out.size());
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(block.constData()),
                         static_cast<std::size_t>(block.size())) <= 0 ||
        length != static_cast<std::size_t>(out.size()))
        return std::nullopt;
    return out;
}

} // namespace cns
