// Stored form of the proxy passwords: the ASCII text, zero-padded to whole
// 8-byte blocks, encrypted with three-key Triple DES (EDE) in CBC mode and
// written as lower-case hexadecimal. The key material is a setting of the
// installation, read from pwdkey.ini of the system data folder at each call.

// The stored form is defined by the DES_* calls, which OpenSSL 3 marks as
// deprecated; this file alone silences that.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "dialogs/pwdcrypt.h"

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <array>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QList>

#include "paths/globals.h"

namespace {

// Longest plain text: 31 blocks.
constexpr qsizetype maxPlainLength = 248;
// A key file is a handful of short lines; anything far larger is not one.
constexpr qint64 maxKeyFileSize = 16 * 1024;

constexpr std::array<signed char, 256> makeConversionTable()
{
    std::array<signed char, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = static_cast<signed char>(c - 'A' + 10);
    return table;
}

// Four-bit value of each hexadecimal digit, indexed by the character's byte;
// -1 for every byte that is not a hexadecimal digit.
constexpr std::array<signed char, 256> conversionTable = makeConversionTable();

// A byte buffer that is wiped when it goes out of scope.
class WipedBytes
{
public:
    explicit WipedBytes(std::size_t size) : bytes(size, 0) {}
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    unsigned char* data() { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }

private:
    std::vector<unsigned char> bytes;
};

// Turns `length` hexadecimal characters into length / 2 bytes, the first
// character of each pair giving the high four bits. False, with `out`
// untouched past what was converted, on an odd length or a non-hex character.
bool hexToBytes(const char* text, std::size_t length, unsigned char* out)
{
    if (length % 2 != 0)
        return false;
    for (std::size_t k = 0; 2 * k < length; ++k) {
        const int high = conversionTable[static_cast<unsigned char>(text[2 * k])];
        const int low = conversionTable[static_cast<unsigned char>(text[2 * k + 1])];
        if (high < 0 || low < 0)
            return false;
        out[k] = static_cast<unsigned char>(16 * high + low);
    }
    return true;
}

// The three key schedules and the initialisation vector; wiped on exit.
struct KeyMaterial
{
    DES_key_schedule first;
    DES_key_schedule second;
    DES_key_schedule third;
    DES_cblock iv;

    KeyMaterial() = default;
    ~KeyMaterial()
    {
        OPENSSL_cleanse(&first, sizeof first);
        OPENSSL_cleanse(&second, sizeof second);
        OPENSSL_cleanse(&third, sizeof third);
        OPENSSL_cleanse(iv, sizeof iv);
    }
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;
};

// The value of `name` in the key file's lines ("name=value"; blank lines,
// comments starting with ';' or '#' and section headers are skipped), or an
// empty array when it is missing.
QByteArray keyFileValue(const QList<QByteArray>& lines, const char* name)
{
    QByteArray value;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.startsWith('['))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != name)
            continue;
        value = line.mid(equals + 1).trimmed();
    }
    return value;
}

// Reads one 8-byte value written as exactly 16 hexadecimal digits.
bool readBlock(const QList<QByteArray>& lines, const char* name, DES_cblock& block)
{
    const QByteArray text = keyFileValue(lines, name);
    return text.size() == 16 && hexToBytes(text.constData(), 16, block);
}

// Loads the installation's key material. False when the key file is missing,
// unreadable or lacks one of key1, key2, key3, iv as 16 hexadecimal digits.
bool loadKeyMaterial(KeyMaterial& material)
{
    QFile file(vakiDataDir() + QStringLiteral("/pwdkey.ini"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxKeyFileSize)
        return false;
    const QByteArray contents = file.read(maxKeyFileSize + 1);
    if (contents.size() > maxKeyFileSize)
        return false;
    const QList<QByteArray> lines = contents.split('\n');

    DES_cblock keys[3];
    const bool complete = readBlock(lines, "key1", keys[0]) && readBlock(lines, "key2", keys[1]) &&
                          readBlock(lines, "key3", keys[2]) && readBlock(lines, "iv", material.iv);
    if (complete) {
        DES_set_key_unchecked(&keys[0], &material.first);
        DES_set_key_unchecked(&keys[1], &material.second);
        DES_set_key_unchecked(&keys[2], &material.third);
    }
    OPENSSL_cleanse(keys, sizeof keys);
    return complete;
}

// Runs the cipher over whole blocks, from a fresh copy of the vector.
void runCipher(KeyMaterial& material, const unsigned char* in, unsigned char* out,
               std::size_t length, int direction)
{
    DES_cblock iv;
    std::memcpy(iv, material.iv, sizeof iv);
    DES_ede3_cbc_encrypt(in, out, static_cast<long>(length), &material.first, &material.second,
                         &material.third, &iv, direction);
    OPENSSL_cleanse(iv, sizeof iv);
}

} // namespace

void encode(const QString& in, QString& out)
{
    qsizetype length = in.indexOf(QChar(u'\0'));
    if (length < 0)
        length = in.size();
    if (length == 0 || length > maxPlainLength)
        return;
    for (qsizetype i = 0; i < length; ++i) {
        if (in.at(i).unicode() > 0x7f)
            return;
    }

    KeyMaterial material;
    if (!loadKeyMaterial(material))
        return;

    const std::size_t padded = (static_cast<std::size_t>(length) + 7) / 8 * 8;
    WipedBytes plain(padded); // zero bytes complete the last block
    for (qsizetype i = 0; i < length; ++i)
        plain.data()[i] = static_cast<unsigned char>(in.at(i).unicode());
    std::vector<unsigned char> cipher(padded);
    runCipher(material, plain.data(), cipher.data(), padded, DES_ENCRYPT);

    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + static_cast<qsizetype>(2 * padded));
    for (unsigned char byte : cipher) {
        out.append(QLatin1Char(digits[byte >> 4]));
        out.append(QLatin1Char(digits[byte & 0x0f]));
    }
}

void decode(const QString& in, QString& out)
{
    out.clear();

    qsizetype length = in.indexOf(QChar(u'\0'));
    if (length < 0)
        length = in.size();
    // Only whole blocks of a text encode can have produced are accepted.
    if (length == 0 || length % 16 != 0 || length > 2 * maxPlainLength)
        return;
    const QByteArray text = in.left(length).toLatin1(); // non-Latin-1 becomes '?': not hex
    const std::size_t size = static_cast<std::size_t>(length) / 2;
    std::vector<unsigned char> cipher(size);
    if (!hexToBytes(text.constData(), static_cast<std::size_t>(text.size()), cipher.data()))
        return;

    KeyMaterial material;
    if (!loadKeyMaterial(material))
        return;

    WipedBytes plain(size);
    runCipher(material, cipher.data(), plain.data(), size, DES_DECRYPT);

    std::size_t end = 0;
    while (end < size && plain.data()[end] != '\0' && plain.data()[end] != 6)
        ++end;
    out = QString::fromLatin1(reinterpret_cast<const char*>(plain.data()),
                              static_cast<qsizetype>(end));
}

int cryptPwd(const QString& in, QString& out)
{
    // Judged by what encode added, so that a refusal is never taken for a
    // result when the caller's text was not empty to begin with.
    const qsizetype before = out.size();
    encode(in, out);
    return out.size() > before ? 0 : -1;
}

int decryptPwd(const QString& in, QString& out)
{
    decode(in, out);
    return out.isEmpty() ? -1 : 0;
}
