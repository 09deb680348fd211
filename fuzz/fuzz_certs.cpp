// Arbitrary bytes as a certificate: every field extractor, the generation and
// key-usage tests, the UTF-8 decoding and the PEM conversion must refuse or
// answer without reading or writing outside their buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QDir>
#include <QFile>

#include "cardlib/kvP11.h"
#include "paths/globals.h"

// The fuzz target links the user-interface library, which asks for the data
// folder; nothing here reads it.
QString vakiDataDir()
{
    return QDir::tempPath();
}

namespace {

using TextExtractor = int (*)(unsigned char*, long, char*, long);
constexpr TextExtractor kExtractors[] = {
    kvGetSubjectCN, kvGetIssuerCN,  kvGetSubjectDN, kvGetFirstName,
    kvGetLastName,  kvGetPseudonym, kvGetCodFisc,
};
constexpr std::size_t kPemBuffer = sizeof(certData::value);

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr char kFill = '#';

// A text result ends inside the buffer it was given, or (a field that is not
// there) the buffer was left as it was.
void requireTextOrUntouched(const std::vector<char>& text)
{
    const bool terminated = std::memchr(text.data(), '\0', text.size()) != nullptr;
    const bool untouched = std::all_of(text.begin(), text.end(), [](char c) { return c == kFill; });
    require(terminated || untouched);
}

// Refused input is logged on every run; keep the log from growing.
void trimLog()
{
    static unsigned runs = 0;
    if (++runs % 1000 == 0)
        QFile::resize(QDir::homePath() + "/.vaki/kvcrypto.log", 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    trimLog();
    // Exactly sized copies, so that any read past the input is caught.
    std::vector<unsigned char> cert(data, data + size);
    const long length = static_cast<long>(size);

    // A small buffer, taken from the input, exercises the truncation too.
    const std::size_t smallSize = size > 0 ? 1 + data[0] % 24 : 1;
    for (TextExtractor extractor : kExtractors) {
        std::vector<char> out(256, kFill);
        if (extractor(cert.data(), length, out.data(), static_cast<long>(out.size())) != 0)
            continue;
        requireTextOrUntouched(out);
        std::vector<char> small(smallSize, kFill);
        if (extractor(cert.data(), length, small.data(), static_cast<long>(small.size())) == 0)
            requireTextOrUntouched(small);
    }

    unsigned long serial = 0;
    kvX509GetSerial(cert.data(), length, &serial);
    std::vector<char> from(15);
    std::vector<char> to(15);
    if (kvGetCertDate(cert.data(), length, from.data(), to.data()) == 0) {
        require(std::strlen(from.data()) == 14 && std::strlen(to.data()) == 14);
    }
    kvIsNewCertificate(cert.data(), length);
    kvIsNonRepudiation(cert.data(), length);
    unsigned char usage = 0;
    kvGetUsageMode(cert.data(), length, usage);

    std::vector<char> text(data, data + size);
    text.push_back('\0'); // kvDecodeFromUTF8 terminates after the text
    long textLength = length;
    kvDecodeFromUTF8(text.data(), &textLength);
    require(textLength >= 0 && textLength <= length && text[std::size_t(textLength)] == '\0');

    std::vector<char> pem(kPemBuffer);
    std::memcpy(pem.data(), data, size < kPemBuffer ? size : kPemBuffer);
    unsigned int pemLength = static_cast<unsigned int>(size);
    unsigned int keyUsage = 0;
    if (SCDERtoPEM(pem.data(), &pemLength, &keyUsage) == 0)
        require(pemLength <= kPemBuffer);
    return 0;
}
