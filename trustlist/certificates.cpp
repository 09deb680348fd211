#include "certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>

namespace trustlist {

namespace {

struct X509Free
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// A certificate is far smaller; a bigger file is not one.
constexpr std::size_t largestCertificateFile = 1024u * 1024u;

// Without a callback OpenSSL would ask for a passphrase on the terminal when a PEM block is
// encrypted; zero length answers that there is none.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

// Decodes exactly one certificate: trailing bytes make it no certificate.
X509Ptr fromDer(const Der& der)
{
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX))
        return nullptr;
    const unsigned char* cursor = der.data();
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_X509() leaves the cursor just after the certificate, so any other position than the end
    // means extra bytes.
    if (cert && cursor != der.data() + der.size())
        return nullptr;
    return cert;
}

Der toDer(X509* cert)
{
    // The first call only measures. The second writes and moves its pointer, which is why a
    // separate cursor is used.
    const int length = i2d_X509(cert, nullptr);
    if (length <= 0)
        return {};
    Der der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_X509(cert, &cursor) != length)
        return {};
    return der;
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO goes.
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string subjectLine(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // With the ESC_MSB flag removed, accented letters stay readable instead of turning into
    // backslash escapes.
    if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0,
                                   XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    return bioText(bio.get());
}

std::string sha256Fingerprint(X509* cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1)
        return {};
    std::string text;
    // Two digits and the terminator fit. A SHA-256 digest of 32 bytes gives 64 digits and 31
    // colons, 95 characters.
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        if (!text.empty())
            text += ':';
        text += pair;
    }
    return text;
}

std::string timeText(const ASN1_TIME* time)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || ASN1_TIME_print(bio.get(), time) != 1)
        return {};
    return bioText(bio.get());
}

bool readFile(const std::string& path, std::string& bytes)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path.c_str(), "rb"),
                                                           std::fclose);
    if (!stream)
        return false;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) {
        // Needs `bytes` to start empty: its size then never passes the limit and the subtraction
        // cannot wrap. A file of exactly the limit is accepted.
        if (count > largestCertificateFile - bytes.size())
            return false;
        bytes.append(chunk, count);
    }
    // fread() returns zero at the end of the file and on an error alike; only ferror() tells them
    // apart.
    return std::ferror(stream.get()) == 0;
}

} // namespace

SignerCertificate readSignerCertificate(const std::string& path, std::time_t now)
{
    SignerCertificate signer;
    std::string bytes;
    if (!readFile(path, bytes)) {
        signer.error = "impossibile leggere il certificato del firmatario " + path;
        signer.unreadable = true;
        return signer;
    }
    X509Ptr cert;
    if (bytes.size() <= static_cast<std::size_t>(INT_MAX)) {
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (bio)
            cert.reset(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
    }
    if (!cert)
        cert = fromDer(Der(bytes.begin(), bytes.end()));
    if (!cert) {
        signer.error = path + " non contiene un certificato X.509 (PEM o DER)";
        return signer;
    }
    signer.der = toDer(cert.get());
    signer.subject = subjectLine(cert.get());
    signer.fingerprint = sha256Fingerprint(cert.get());
    signer.notAfter = timeText(X509_get0_notAfter(cert.get()));
    signer.expired = X509_cmp_time(X509_get0_notAfter(cert.get()), &now) < 0;
    if (signer.der.empty())
        signer.error = path + " non contiene un certificato X.509 (PEM o DER)";
    return signer;
}

Der decodeListCertificate(const std::string& base64)
{
    std::string compact;
    for (char c : base64)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    // EVP_DecodeBlock() works on groups of four characters and takes its length as an int.
    if (compact.empty() || compact.size() % 4 != 0 ||
        compact.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    // Four characters give three bytes, so eight need six.
    Der der(compact.size() / 4 * 3);
    const int length =
        EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                        static_cast<int>(compact.size()));
    if (length < 0)
        return {};
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    // For "TQ==" the decoder reports 3 bytes; two '=' are subtracted and one byte remains.
    for (auto it = compact.rbegin(); it != compact.rend() && *it == '=' && padding < 2; ++it)
        ++padding;
    der.resize(static_cast<std::size_t>(length) - padding);
    // Valid base64 is not enough: the bytes must also be one certificate with nothing after it.
    return fromDer(der) ? der : Der();
}

std::string subjectOf(const Der& der)
{
    X509Ptr cert = fromDer(der);
    return cert ? subjectLine(cert.get()) : std::string();
}

std::string pemOf(const Der& der)
{
    X509Ptr cert = fromDer(der);
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!cert || !bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1)
        return {};
    return bioText(bio.get());
}

} // namespace trustlist
