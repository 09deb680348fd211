/*
 * Copies the text into a byte buffer and wipes that buffer on destruction.
 */
#include "dialogs/secretbytes.h"

#include <openssl/crypto.h>

SecretBytes::SecretBytes(const QString& text)
{
    // Reserving the full size first avoids a reallocation, which would leave unwiped secret bytes
    // in freed memory.
    bytes.reserve(static_cast<std::size_t>(text.size()) + 1);
    for (const QChar c : text)
        bytes.push_back(c.toLatin1());
    bytes.push_back('\0');
}

SecretBytes::~SecretBytes()
{
    OPENSSL_cleanse(bytes.data(), bytes.size());
}
