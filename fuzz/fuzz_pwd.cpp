// Feeds arbitrary text to the stored-password decoder and encoder, and checks
// that every password encode accepts comes back unchanged from decode.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "dialogs/pwdcrypt.h"
#include "paths/globals.h"

namespace {

// The fuzzer's own system data folder, holding a key file of its own.
QTemporaryDir& dataDir()
{
    static QTemporaryDir dir;
    return dir;
}

// What decode gives back for a password encode accepted: the text up to its
// first NUL and its first character of code 6.
QString expectedPlain(const QString& password)
{
    QString plain = password;
    const qsizetype nul = plain.indexOf(QChar(u'\0'));
    if (nul >= 0)
        plain.truncate(nul);
    const qsizetype six = plain.indexOf(QChar(6));
    if (six >= 0)
        plain.truncate(six);
    return plain;
}

void exercise(const QString& text)
{
    QString plain = QStringLiteral("previous");
    decode(text, plain);
    QString again;
    decryptPwd(text, again);
    if (again != plain)
        std::abort();

    QString stored;
    if (cryptPwd(text, stored) != 0)
        return;
    if (stored.size() % 16 != 0 || stored != stored.toLower())
        std::abort();
    QString back;
    const QString expected = expectedPlain(text);
    if (decryptPwd(stored, back) != (expected.isEmpty() ? -1 : 0) || back != expected)
        std::abort();
}

} // namespace

QString vakiDataDir()
{
    return dataDir().path();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QFile key(dataDir().path() + QStringLiteral("/pwdkey.ini"));
    if (!key.open(QIODevice::WriteOnly))
        std::abort();
    key.write("[pwdkey]\n"
              "key1=0011223344556677\n"
              "key2=8899aabbccddeeff\n"
              "key3=0123456789abcdef\n"
              "iv=fedcba9876543210\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    exercise(QString::fromLatin1(bytes));
    exercise(QString::fromUtf8(bytes));
    return 0;
}
