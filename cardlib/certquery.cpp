/*
 * Answers questions about a certificate that is already decoded, leaving ErrNum and the log alone:
 * a failure is only a false or -1 for the caller to interpret. isNewGeneration() combines the
 * rest, taking the key usage first and then the slash-separated fields of the common name.
 * Attribute values come back one byte per character, while the printed subject line stays UTF-8.
 */
#include "certquery.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include "certdecode.h"
#include "utf8latin1.h"

namespace kv::cert {

namespace {

// X509_NAME_print_ex flags: certificate order, short names, "name=value",
// "," between attributes and "+" inside one, RFC 2253 escaping plus quotes
// and control characters, values converted to UTF-8 (not escaped), unknown
// attributes dumped as hexadecimal DER.
constexpr unsigned long kSubjectPrintFlags = 0x0101031BUL;
constexpr std::size_t kSubjectLineMax = 2047;

constexpr unsigned char kNonRepudiation = 0x40;

// An ASN.1 string carries its own length and may hold NULs, which std::string would keep.
void cutAtNul(std::string& text)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
}

} // namespace

bool nameAttribute(const X509_NAME* name, int nid, std::string& text)
{
    if (name == nullptr)
        return false;
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return false;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    if (value == nullptr)
        return false;
    const unsigned char* bytes = ASN1_STRING_get0_data(value);
    const int length = ASN1_STRING_length(value);
    text.assign(reinterpret_cast<const char*>(bytes), length > 0 ? std::size_t(length) : 0);
    // Decoded in place; the result is the new, never larger, length.
    text.resize(decodeUtf8ToLatin1(reinterpret_cast<unsigned char*>(text.data()), text.size()));
    cutAtNul(text);
    return true;
}

bool subjectCommonName(const X509* cert, std::string& text)
{
    if (!nameAttribute(X509_get_subject_name(cert), NID_commonName, text))
        return false;
    // A "/" beyond the cut is invisible to slashField(), so this limit also affects the generation
    // test.
    if (text.size() > kScratchText)
        text.resize(kScratchText);
    return true;
}

bool subjectLine(const X509* cert, std::string& text)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return false;
    // An empty subject prints zero characters and is no failure, hence the test for a negative
    // result.
    if (X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, kSubjectPrintFlags) < 0)
        return false;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the stream, so they are copied before it is freed.
    text.assign(data != nullptr && length > 0 ? data : "",
                data != nullptr && length > 0 ? std::size_t(length) : 0);
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd != std::string::npos)
        text.resize(lineEnd);
    cutAtNul(text);
    if (text.size() > kSubjectLineMax)
        text.resize(kSubjectLineMax);
    return true;
}

int keyUsageOctet(const X509* cert)
{
    int critical = 0;
    const kv::ssl::BitStringPtr usage(
        static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, &critical, nullptr)));
    // A repeated extension also gives null here, as OpenSSL refuses to choose between the two.
    if (!usage || ASN1_STRING_length(usage.get()) < 1)
        return -1;
    // digitalSignature with nonRepudiation gives 0xC0; decipherOnly sits in the second octet and
    // is not reported.
    return ASN1_STRING_get0_data(usage.get())[0];
}

// With "A/B/C", index 1 gives "B" but index 2 fails, leaving `field` untouched; "A//C/" has an
// empty field 1, which counts as found.
bool slashField(const std::string& text, std::size_t index, std::string& field)
{
    std::size_t start = 0;
    for (std::size_t i = 0;; ++i) {
        const std::size_t slash = text.find('/', start);
        if (slash == std::string::npos)
            return false;
        if (i == index) {
            field = text.substr(start, slash - start);
            return true;
        }
        start = slash + 1;
    }
}

bool isNewGeneration(const X509* cert)
{
    const int usage = keyUsageOctet(cert);
    if (usage < 0 || (usage & kNonRepudiation) == 0)
        return false;
    std::string commonName;
    if (!subjectCommonName(cert, commonName))
        return true;
    // Old certificates pack "last/first/taxcode/..." into the common name.
    std::string unused;
    // Three slashes make a certificate old: "A/B/C/" is old, "A/B/C" new.
    return !slashField(commonName, 2, unused);
}

} // namespace kv::cert
