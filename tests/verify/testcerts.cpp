/*
 * Makes throwaway P-256 certificates in memory with OpenSSL: self-signed authorities, certificates
 * issued under them, and altered copies of existing ones. Creation goes through one helper that
 * fills in and signs the X.509 structure. An altered copy is instead made on the DER bytes, which
 * are cut into their elements, changed by the caller's function, signed again with the authority's
 * key and wrapped anew. Results that are empty or null mean a step failed.
 */
#include "testcerts.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct NameFree
{
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};

PkeyPtr newKey()
{
    return PkeyPtr(EVP_EC_gen("P-256"));
}

std::unique_ptr<X509_NAME, NameFree> makeName(const char* commonName)
{
    std::unique_ptr<X509_NAME, NameFree> name(X509_NAME_new());
    const auto add = [&name](const char* field, const char* value) {
        // The two -1 have OpenSSL measure the string and append the entry at the end; the 0 gives
        // it an RDN of its own. The order of the calls below is thus the order in the name.
        X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
    };
    add("C", "IT");
    add("O", "VaKi Test");
    add("CN", commonName);
    return name;
}

// Counts up for the whole process, from 1001, so two certificates of the same issuer name never
// share issuer and serial, the pair by which CMS can identify a signer.
long nextSerial()
{
    static long serial = 1000;
    return ++serial;
}

// Passing the same name and key as subject and issuer gives a self-signed certificate. No
// extensions are added. Null if signing fails.
CertPtr makeCert(X509_NAME* subject, X509_NAME* issuer, EVP_PKEY* subjectKey, EVP_PKEY* signer)
{
    CertPtr cert(X509_new());
    // The field counts from zero: 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), nextSerial());
    // Valid from one hour ago until 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_subject_name(cert.get(), subject);
    X509_set_issuer_name(cert.get(), issuer);
    X509_set_pubkey(cert.get(), subjectKey);
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert.get(), signer, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

} // namespace

TestAuthority makeAuthority(const char* name)
{
    TestAuthority authority;
    authority.key = newKey();
    auto subject = makeName(name);
    authority.cert =
        makeCert(subject.get(), subject.get(), authority.key.get(), authority.key.get());
    return authority;
}

// The subject's key is not handed back: the caller gets a certificate to inspect or verify, not a
// signer.
CertPtr issueCertificate(const TestAuthority& issuer, const char* subjectName)
{
    PkeyPtr key = newKey();
    auto subject = makeName(subjectName);
    return makeCert(subject.get(), X509_get_subject_name(issuer.cert.get()), key.get(),
                    issuer.key.get());
}

namespace {

// The DER element that starts at `offset`: header and content.
QByteArray elementAt(const QByteArray& der, int offset)
{
    const auto* start = reinterpret_cast<const unsigned char*>(der.constData()) + offset;
    const unsigned char* cursor = start;
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    // Bit 0x80 in the result is how ASN1_get_object reports a malformed header. On success the
    // cursor stands just past the header, so header 2 and content 3 make a whole of 5 bytes.
    if (offset >= der.size() ||
        (ASN1_get_object(&cursor, &contentLength, &tag, &tagClass, der.size() - offset) & 0x80))
        return {};
    const long whole = (cursor - start) + contentLength;
    return whole <= der.size() - offset ? der.mid(offset, int(whole)) : QByteArray();
}

// Builds a DER element with the shortest length form: 5 bytes of content give length 05, 200 give
// 81 C8, 300 give 82 01 2C. Empty content skips the loop and needs its zero set explicitly.
QByteArray withHeader(char tag, const QByteArray& content)
{
    QByteArray length;
    for (qsizetype rest = content.size(); rest > 0; rest >>= 8)
        length.prepend(char(rest & 0xff));
    if (content.size() >= 0x80)
        length.prepend(char(0x80 | length.size()));
    else if (content.isEmpty())
        length = QByteArray(1, '\0');
    return tag + length + content;
}

} // namespace

// The algorithm element is carried over unchanged, so the certificate must already name the one
// used here, SHA-256 with the issuer's type of key. `change` gets the signed part with its own
// header: if it alters the length of the content, it must correct that header too. The outer
// header is rebuilt here.
QByteArray resignedWith(const TestAuthority& issuer, const QByteArray& der,
                        void (*change)(QByteArray& toBeSigned))
{
    const QByteArray outer = elementAt(der, 0);
    if (outer.isEmpty())
        return {};
    // The header of the outer SEQUENCE is what precedes its first element.
    const auto* bytes = reinterpret_cast<const unsigned char*>(outer.constData());
    const unsigned char* cursor = bytes;
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    ASN1_get_object(&cursor, &contentLength, &tag, &tagClass, outer.size());
    const int headerLength = int(cursor - bytes);
    QByteArray toBeSigned = elementAt(outer, headerLength);
    const QByteArray algorithm = elementAt(outer, headerLength + int(toBeSigned.size()));
    if (toBeSigned.isEmpty() || algorithm.isEmpty())
        return {};
    change(toBeSigned);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::size_t signatureLength = 0;
    // Taken only after the change, which may have moved the bytes to another buffer.
    const auto* message = reinterpret_cast<const unsigned char*>(toBeSigned.constData());
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, issuer.key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &signatureLength, message,
                       std::size_t(toBeSigned.size())) != 1)
        return {};
    QByteArray signature(qsizetype(signatureLength), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                       &signatureLength, message, std::size_t(toBeSigned.size())) != 1)
        return {};
    // The first call gave only an upper bound; an ECDSA signature in DER varies in length, and the
    // second call set the real one.
    signature.truncate(qsizetype(signatureLength));
    // BIT STRING: no unused bits, then the signature.
    const QByteArray signatureBits = withHeader(0x03, QByteArray(1, '\0') + signature);
    return withHeader(0x30, toBeSigned + algorithm + signatureBits);
}

QByteArray toDer(X509* cert)
{
    unsigned char* der = nullptr;
    // With a null pointer i2d_X509 allocates the buffer itself, hence the copy and the
    // OPENSSL_free below.
    const int length = i2d_X509(cert, &der);
    if (length <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

QByteArray toPem(X509* cert)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed on return.
    return QByteArray(data, static_cast<int>(length));
}
