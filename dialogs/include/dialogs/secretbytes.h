// The 8-bit copy of a PIN or PUK handed to the card library: a buffer of our
// own with room for the terminating NUL the library writes, wiped
// (OPENSSL_cleanse) when it goes out of scope. Make it right before the call
// that needs it, in the narrowest scope around that call.
#pragma once

#include <vector>

#include <QString>

class SecretBytes
{
public:
    // Each character as one byte (the fields hold digits only).
    explicit SecretBytes(const QString& text);
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    char* data() { return bytes.data(); }
    // The number of characters, without the terminator.
    int length() const { return static_cast<int>(bytes.size()) - 1; }

private:
    std::vector<char> bytes;
};
