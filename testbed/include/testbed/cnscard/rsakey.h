// A private RSA key of the virtual CNS card, used the way the card uses it:
// raw RSA, the caller's block in and a block of the modulus length out.
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

namespace cns {

class RsaKey
{
public:
    // Reads a PEM private key; nothing, and `error`, when the file holds no
    // RSA key.
    static std::optional<RsaKey> load(const QString& file, QString* error);

    int bits() const;
    int modulusBytes() const;
    // block^d mod n; nothing unless `block` is as long as the modulus and
    // smaller than it.
    std::optional<QByteArray> privateOperation(const QByteArray& block) const;

private:
    using Owner = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    explicit RsaKey(Owner key) : key(std::move(key)) {}

    // Shared, so that copies of the card's set-up refer to one key.
    std::shared_ptr<EVP_PKEY> key;
};

} // namespace cns
