// Field extraction from one X.509 certificate given as DER or PEM bytes: the
// texts of the certificate details page and of the certificate records.
//
// Two generations of Italian signature certificates: the old one packs
// "last/first/taxcode/..." into the commonName, the new one uses surname,
// givenName, serialNumber and pseudonym. Texts come back one byte per
// character (see kvDecodeFromUTF8), NUL-terminated and cut to fit the
// caller's buffer.
//
// OpenSSL 3 initialises itself on first use and must not be torn down while
// the process lives (it cannot be initialised again, and a PKCS#11 module in
// the process may be using it), so nothing here sets it up or releases it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "cardlib/kvP11.h"
#include "certdecode.h"
#include "certquery.h"
#include "utf8latin1.h"
#include "utility.h"

using kv::cert::X509Ptr;

namespace {

constexpr unsigned char kDigitalSignature = 0x80;
constexpr unsigned char kNonRepudiation = 0x40;

constexpr kv::cert::DecodeLog kSerialLog{"PEM_read_bio_X509", "BIO_new_mem_buf"};
constexpr kv::cert::DecodeLog kDateLog{"errore PEM_read_bio_X509", "errore BIO_new_mem_buf"};

// The generation test decodes under its own name, as kvIsNewCertificate does.
constexpr const char* kGenerationPlace = "kvIsNewCertificate";

// Serial numbers of up to four magnitude bytes are returned as a number. The
// DER content may be a byte longer (the zero that keeps 0x80000000 and above
// positive), so the length is taken from OpenSSL's integer, not from DER.
constexpr int kMaxSerialBytes = 4;

// The current form of the tax code in serialNumber (ETSI EN 319 412-1).
constexpr const char kTinPrefix[] = "TINIT-";
constexpr std::size_t kTinPrefixLength = sizeof kTinPrefix - 1;
// The older form, "IT:" and the like: the first three characters go.
constexpr std::size_t kLegacyPrefixLength = 3;
constexpr std::size_t kTaxCodeLength = 16;

bool validOutput(const char* out, long outSize)
{
    return out != nullptr && outSize > 0;
}

int refuseArguments()
{
    ErrNum = KVERR_BAD_ARGUMENT;
    return -1;
}

// Writes `text` into the caller's buffer, cut to outSize - 1 and terminated.
void writeText(char* out, long outSize, const std::string& text)
{
    const std::size_t room = static_cast<std::size_t>(outSize) - 1;
    kv::copyBounded(out, static_cast<std::size_t>(outSize), text.data(),
                    std::min(text.size(), room));
}

X509Ptr decode(const char* place, const unsigned char* cert, long certLen,
               const kv::cert::DecodeLog& log = kv::cert::kUsualLog)
{
    return kv::cert::decodeCertificate(place, cert, certLen, log);
}

bool startsWith(const std::string& text, const char* prefix, std::size_t prefixLength)
{
    return text.compare(0, prefixLength, prefix) == 0;
}

// Tax code held in a serialNumber value of the new generation.
std::string taxCodeFromSerialNumber(const std::string& value)
{
    if (startsWith(value, kTinPrefix, kTinPrefixLength))
        return value.substr(kTinPrefixLength);
    if (value.size() <= kLegacyPrefixLength)
        return {};
    return value.substr(kLegacyPrefixLength);
}

// Tax code of an old certificate without nonRepudiation: the 16 characters
// after "serialNumber=" in the printed subject; empty when there is none.
std::string taxCodeFromSubjectLine(const X509* cert)
{
    std::string line;
    if (!kv::cert::subjectLine(cert, line))
        return {};
    if (line.size() > kv::cert::kScratchText)
        line.resize(kv::cert::kScratchText);
    static const std::string kKey = "serialNumber=";
    const std::size_t at = line.find(kKey);
    if (at == std::string::npos)
        return {};
    std::string value = line.substr(at + kKey.size());
    if (startsWith(value, kTinPrefix, kTinPrefixLength))
        value.erase(0, kTinPrefixLength);
    return value.substr(0, kTaxCodeLength);
}

int subjectNameField(const char* place, unsigned char* cert, long certLen, char* out, long outSize,
                     int nid, std::size_t oldField)
{
    ErrNum = 0;
    if (!validOutput(out, outSize))
        return refuseArguments();
    std::memset(out, 0, static_cast<std::size_t>(outSize));

    const X509Ptr x509 = decode(kGenerationPlace, cert, certLen);
    if (!x509) {
        logit(place, "kvIsNewCertificate error");
        return -1;
    }
    std::string text;
    if (kv::cert::isNewGeneration(x509.get())) {
        if (!kv::cert::nameAttribute(X509_get_subject_name(x509.get()), nid, text)) {
            logit(place, "X509_NAME_get_text_by_NID error");
            return -1;
        }
    } else {
        std::string commonName;
        if (!kv::cert::subjectCommonName(x509.get(), commonName) ||
            !kv::cert::slashField(commonName, oldField, text))
            return -1;
    }
    writeText(out, outSize, text);
    return 0;
}

// "YYYYMMDDhhmmss" of a validity time; UTCTime years 50-99 are 19xx.
bool formatTime(const ASN1_TIME* time, char (&text)[15])
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return false;
    const int year = parts.tm_year + 1900;
    if (year < 0 || year > 9999)
        return false;
    const int written =
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return written == 14;
}

} // namespace

int kvGetSubjectCN(unsigned char* cert, long certLen, char* out, long outSize)
{
    ErrNum = 0;
    if (!validOutput(out, outSize))
        return refuseArguments();
    const X509Ptr x509 = decode("kvGetSubjectCN", cert, certLen, kv::cert::kQuietLog);
    if (!x509)
        return -1;
    std::string text;
    if (!kv::cert::nameAttribute(X509_get_subject_name(x509.get()), NID_commonName, text))
        return -1;
    writeText(out, outSize, text);
    return 0;
}

int kvGetIssuerCN(unsigned char* cert, long certLen, char* out, long outSize)
{
    ErrNum = 0;
    if (!validOutput(out, outSize))
        return refuseArguments();
    const X509Ptr x509 = decode("kvGetIssuerCN", cert, certLen, kv::cert::kQuietLog);
    if (!x509)
        return -1;
    std::string text;
    if (kv::cert::nameAttribute(X509_get_issuer_name(x509.get()), NID_commonName, text))
        writeText(out, outSize, text);
    return 0;
}

int kvGetSubjectDN(unsigned char* cert, long certLen, char* out, long outSize)
{
    ErrNum = 0;
    if (!validOutput(out, outSize))
        return refuseArguments();
    std::memset(out, 0, static_cast<std::size_t>(outSize));
    const X509Ptr x509 = decode("kvGetSubjectDN", cert, certLen, kv::cert::kQuietLog);
    if (!x509)
        return -1;
    std::string line;
    if (!kv::cert::subjectLine(x509.get(), line))
        return -1;
    writeText(out, outSize, line);
    return 0;
}

int kvGetFirstName(unsigned char* cert, long certLen, char* out, long outSize)
{
    return subjectNameField("kvGetFirstName", cert, certLen, out, outSize, NID_givenName, 1);
}

int kvGetLastName(unsigned char* cert, long certLen, char* out, long outSize)
{
    return subjectNameField("kvGetLastName", cert, certLen, out, outSize, NID_surname, 0);
}

int kvGetPseudonym(unsigned char* cert, long certLen, char* out, long outSize)
{
    ErrNum = 0;
    if (!validOutput(out, outSize))
        return refuseArguments();
    const X509Ptr x509 = decode("kvGetPseudonym", cert, certLen);
    if (!x509 || !kv::cert::isNewGeneration(x509.get()))
        return -1;
    std::string text;
    if (!kv::cert::nameAttribute(X509_get_subject_name(x509.get()), NID_pseudonym, text))
        return -1;
    writeText(out, outSize, text);
    return 0;
}

int kvGetCodFisc(unsigned char* cert, long certLen, char* out, long outSize)
{
    ErrNum = 0;
    if (!validOutput(out, outSize))
        return refuseArguments();
    std::memset(out, 0, static_cast<std::size_t>(outSize));

    const X509Ptr x509 = decode(kGenerationPlace, cert, certLen);
    if (!x509) {
        logit("kvGetCodFisc", "kvIsNewCertificate  error");
        return -1;
    }
    const int usage = kv::cert::keyUsageOctet(x509.get());
    if (usage >= 0 && (usage & (kDigitalSignature | kNonRepudiation)) == 0)
        return -1; // an encryption certificate names no signer

    std::string taxCode;
    if (kv::cert::isNewGeneration(x509.get())) {
        std::string serialNumber;
        if (kv::cert::nameAttribute(X509_get_subject_name(x509.get()), NID_serialNumber,
                                    serialNumber) &&
            serialNumber != "pseudonimo")
            taxCode = taxCodeFromSerialNumber(serialNumber);
    } else if (usage >= 0 && (usage & kNonRepudiation) != 0) {
        std::string commonName;
        if (!kv::cert::subjectCommonName(x509.get(), commonName) ||
            !kv::cert::slashField(commonName, 2, taxCode))
            return -1;
    } else {
        taxCode = taxCodeFromSubjectLine(x509.get());
    }
    writeText(out, outSize, taxCode);
    return 0;
}

int kvX509GetSerial(unsigned char* cert, long certLen, unsigned long* serial)
{
    ErrNum = 0;
    if (serial == nullptr)
        return refuseArguments();
    const X509Ptr x509 = decode("kvX509GetSerial", cert, certLen, kSerialLog);
    if (!x509)
        return -1;
    const ASN1_INTEGER* number = X509_get0_serialNumber(x509.get());
    const int length = ASN1_STRING_length(number);
    if (length < 0 || length > kMaxSerialBytes)
        return -1;
    *serial = static_cast<unsigned long>(ASN1_INTEGER_get(number));
    return 0;
}

int kvGetCertDate(unsigned char* cert, long certLen, char* notBefore, char* notAfter)
{
    ErrNum = 0;
    if (notBefore == nullptr || notAfter == nullptr)
        return refuseArguments();
    const X509Ptr x509 = decode("kvGetCertDate", cert, certLen, kDateLog);
    if (!x509)
        return -1;
    char from[15];
    char to[15];
    if (!formatTime(X509_get0_notBefore(x509.get()), from) ||
        !formatTime(X509_get0_notAfter(x509.get()), to)) {
        ErrNum = KVERR_READ_TOKEN_CERT;
        logit("kvGetCertDate", "errore ASN1_TIME_to_tm");
        return -1;
    }
    std::memcpy(notBefore, from, sizeof from);
    std::memcpy(notAfter, to, sizeof to);
    return 0;
}

int kvIsNewCertificate(unsigned char* cert, long certLen)
{
    ErrNum = 0;
    const X509Ptr x509 = decode("kvIsNewCertificate", cert, certLen);
    if (!x509)
        return -1;
    return kv::cert::isNewGeneration(x509.get()) ? 1 : 0;
}

int kvIsNonRepudiation(unsigned char* cert, long certLen)
{
    ErrNum = 0;
    const X509Ptr x509 = decode("kvIsNonRepudiation", cert, certLen);
    if (!x509)
        return -1;
    const int usage = kv::cert::keyUsageOctet(x509.get());
    return usage >= 0 && (usage & kNonRepudiation) != 0 ? 1 : 0;
}

int kvGetUsageMode(unsigned char* cert, long certLen, unsigned char& usage)
{
    ErrNum = 0;
    const X509Ptr x509 = decode("kvGetUsageMode", cert, certLen);
    if (!x509)
        return -1;
    const int octet = kv::cert::keyUsageOctet(x509.get());
    if (octet >= 0)
        usage = static_cast<unsigned char>(octet);
    return 0;
}

// The buffer must hold *length + 1 bytes: the terminator goes after the
// decoded text, which is at most as long as the input.
void kvDecodeFromUTF8(char* text, long* length)
{
    if (text == nullptr || length == nullptr)
        return;
    const std::size_t given = *length > 0 ? static_cast<std::size_t>(*length) : 0;
    const std::size_t decoded =
        kv::decodeUtf8ToLatin1(reinterpret_cast<unsigned char*>(text), given);
    text[decoded] = '\0';
    *length = static_cast<long>(decoded);
}
