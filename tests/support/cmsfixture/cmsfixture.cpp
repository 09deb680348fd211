// cmsfixture: writes signed files of forms OpenSSL never writes, signed with
// software keys, for the tests of the engine's rewrites and of verify.
//
//   cmsfixture FORM attached|detached CONTENT OUT KEY CERT [KEY2 CERT2]
//
// FORM:
//   unordered   signed attributes in reverse DER order (valid all the same:
//               the signature covers them as they are)
//   ber         indefinite lengths everywhere, the content in pieces
//   sha384      a SHA-256 signer and a SHA-384 signer (KEY2)
//   sharedcert  two signers of one certificate
//   notime      a signer without signing time
//   counter     a signer counter-signed (KEY2)
//   twocounter  the same, and KEY2 as a second signer
//   badcounter  a signer whose counter-signature (KEY2) is tampered with
//   sha384only  one SHA-384 signer
//   nocerts     one signer, no certificates in the file
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "signing/writing/derbuilder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using namespace kv::der;

template <typename T, void (*Free)(T*)> struct FreeWith
{
    void operator()(T* object) const { Free(object); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX, EVP_MD_CTX_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, FreeWith<ASN1_TIME, ASN1_TIME_free>>;
using FilePtr = std::unique_ptr<FILE, decltype(&std::fclose)>;
struct OpenSslFree
{
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

struct Signer
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const EVP_MD* md = nullptr;
    bool unordered = false;
    bool signingTime = true;
    int counter = 0; // 0 none, 1 valid, 2 tampered
    EVP_PKEY* counterKey = nullptr;
    X509* counterCert = nullptr;
};

AdataPtr record(const Bytes& bytes)
{
    return create(bytes.data(), bytes.size(), bytes.size());
}

Bytes bytes(const AdataPtr& r)
{
    return bytesOf(*r);
}

template <typename T, typename Encode> Bytes encoded(T* object, Encode encode)
{
    unsigned char* raw = nullptr;
    const int length = encode(object, &raw);
    const std::unique_ptr<unsigned char, OpenSslFree> owner(raw);
    return Bytes(raw, raw + (length > 0 ? length : 0));
}

Bytes oid(int nid)
{
    return encoded(OBJ_nid2obj(nid), i2d_ASN1_OBJECT);
}

Bytes digest(const EVP_MD* md, const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

Bytes sign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data)
{
    MdCtxPtr context(EVP_MD_CTX_new());
    size_t length = 0;
    Bytes out;
    if (context && EVP_DigestSignInit(context.get(), nullptr, md, nullptr, key) == 1 &&
        EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) == 1) {
        out.resize(length);
        if (EVP_DigestSign(context.get(), out.data(), &length, data.data(), data.size()) != 1)
            length = 0;
        out.resize(length);
    }
    return out;
}

AdataPtr attribute(int nid, const Bytes& value)
{
    return sequence(record(oid(nid)), set(record(value)));
}

Bytes algorithm(const EVP_MD* md)
{
    return bytes(sequence(record(oid(EVP_MD_type(md)))));
}

Bytes issuerAndSerial(X509* cert)
{
    return bytes(sequence(record(encoded(X509_get_issuer_name(cert), i2d_X509_NAME)),
                          record(encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER))));
}

Bytes now()
{
    const TimePtr time(X509_gmtime_adj(nullptr, 0));
    return encoded(time.get(), i2d_ASN1_TIME);
}

Bytes signingCertificateV2(X509* cert)
{
    const Bytes hash = digest(EVP_sha256(), encoded(cert, i2d_X509));
    return bytes(sequence(sequence(sequence(
        tlv(0x04, record(hash)),
        sequence(sequence(tlv(0xA4, record(encoded(X509_get_issuer_name(cert), i2d_X509_NAME)))),
                 record(encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER)))))));
}

// The sizes of the DER header at `at` and of the content it announces.
void headerAt(const Bytes& der, std::size_t at, std::size_t& header, std::size_t& length)
{
    length = der[at + 1];
    header = 2;
    if ((length & 0x80) != 0) {
        const std::size_t count = length & 0x7F;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | der[at + 2 + i];
        header += count;
    }
}

// A SignerInfo over `digested` (the content, or the signature value a
// counter-signature covers).
Bytes signerInfo(const Signer& s, const Bytes& digested, const Bytes* contentType)
{
    std::vector<AdataPtr> attributes;
    if (contentType != nullptr)
        attributes.push_back(attribute(NID_pkcs9_contentType, *contentType));
    if (s.signingTime)
        attributes.push_back(attribute(NID_pkcs9_signingTime, now()));
    attributes.push_back(
        attribute(NID_pkcs9_messageDigest, bytes(tlv(0x04, record(digest(s.md, digested))))));
    attributes.push_back(
        attribute(NID_id_smime_aa_signingCertificateV2, signingCertificateV2(s.cert)));
    Bytes signedSet = bytes(sortedSet(std::move(attributes)));
    if (s.unordered) {
        // The same elements, last first.
        std::vector<Bytes> elements;
        std::size_t header = 0, length = 0;
        headerAt(signedSet, 0, header, length);
        for (std::size_t at = header; at < signedSet.size(); at += header + length) {
            headerAt(signedSet, at, header, length);
            elements.emplace_back(signedSet.begin() + at, signedSet.begin() + at + header + length);
        }
        std::vector<AdataPtr> reversed;
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            reversed.push_back(record(*it));
        signedSet = bytes(construct(0x31, std::move(reversed)));
    }
    Bytes signature = sign(s.key, s.md, signedSet);
    Bytes stored = signedSet;
    stored[0] = 0xA0;
    std::vector<AdataPtr> fields;
    const unsigned char one = 1;
    fields.push_back(integer(&one, 1));
    fields.push_back(record(issuerAndSerial(s.cert)));
    fields.push_back(record(algorithm(s.md)));
    fields.push_back(record(stored));
    fields.push_back(sequence(record(oid(NID_rsaEncryption)), tlv(0x05)));
    fields.push_back(tlv(0x04, record(signature)));
    if (s.counter != 0) {
        Signer counter;
        counter.key = s.counterKey;
        counter.cert = s.counterCert;
        counter.md = EVP_sha256();
        Bytes value = signerInfo(counter, signature, nullptr);
        if (s.counter == 2)
            value[value.size() - 10] ^= 0x01; // inside the counter-signature's signature
        fields.push_back(
            tlv(0xA1, sequence(record(oid(NID_pkcs9_countersignature)), set(record(value)))));
    }
    return bytes(construct(0x30, std::move(fields)));
}

// tag 80 ... 00 00 when `ber`, else DER.
Bytes element(bool ber, unsigned char tag, const std::vector<Bytes>& parts)
{
    if (!ber) {
        std::vector<AdataPtr> records;
        for (const Bytes& part : parts)
            records.push_back(record(part));
        return bytes(construct(tag, std::move(records)));
    }
    Bytes out{tag, 0x80};
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

Bytes contentElement(bool ber, const Bytes& content)
{
    if (!ber)
        return bytes(tlv(0x04, record(content)));
    // Pieces of uneven sizes, one of them itself in pieces.
    std::vector<Bytes> pieces;
    std::size_t at = 0;
    for (std::size_t size = 1; at < content.size(); size = size * 3 + 1) {
        const std::size_t part = std::min(size, content.size() - at);
        const Bytes piece(content.begin() + at, content.begin() + at + part);
        pieces.push_back(pieces.size() == 2 ? element(true, 0x24, {bytes(tlv(0x04, record(piece)))})
                                            : bytes(tlv(0x04, record(piece))));
        at += part;
    }
    return element(true, 0x24, pieces);
}

Bytes readAll(const char* path)
{
    Bytes out;
    const FilePtr file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return out;
    std::vector<unsigned char> buffer(65536);
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;)
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    return out;
}

KeyPtr readKey(const char* path)
{
    const FilePtr file(std::fopen(path, "r"), &std::fclose);
    return KeyPtr(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertPtr readCert(const char* path)
{
    const FilePtr file(std::fopen(path, "r"), &std::fclose);
    return CertPtr(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 9) {
        std::fprintf(stderr, "uso: cmsfixture FORMA attached|detached CONTENUTO USCITA CHIAVE "
                             "CERTIFICATO [CHIAVE2 CERTIFICATO2]\n");
        return 2;
    }
    const std::string form = argv[1];
    const bool detached = std::strcmp(argv[2], "detached") == 0;
    const Bytes content = readAll(argv[3]);
    const KeyPtr firstKey = readKey(argv[5]);
    const CertPtr firstCert = readCert(argv[6]);
    const KeyPtr secondKey = argc == 9 ? readKey(argv[7]) : nullptr;
    const CertPtr secondCert = argc == 9 ? readCert(argv[8]) : nullptr;
    EVP_PKEY* key = firstKey.get();
    X509* cert = firstCert.get();
    EVP_PKEY* key2 = argc == 9 ? secondKey.get() : key;
    X509* cert2 = argc == 9 ? secondCert.get() : cert;
    if (key == nullptr || cert == nullptr || key2 == nullptr || cert2 == nullptr) {
        std::fprintf(stderr, "cmsfixture: chiave o certificato non leggibile\n");
        return 1;
    }
    Signer first{key, cert, EVP_sha256()};
    std::vector<Signer> signers;
    if (form == "unordered") {
        first.unordered = true;
        signers = {first};
    } else if (form == "ber") {
        signers = {first};
    } else if (form == "sha384") {
        signers = {first, Signer{key2, cert2, EVP_sha384()}};
    } else if (form == "nocerts") {
        signers = {first};
    } else if (form == "sha384only") {
        signers = {Signer{key, cert, EVP_sha384()}};
    } else if (form == "sharedcert") {
        Signer second = first;
        second.unordered = true; // another encoding, so the two differ
        signers = {first, second};
    } else if (form == "notime") {
        first.signingTime = false;
        signers = {first};
    } else if (form == "twocounter") {
        first.counter = 1;
        first.counterKey = key2;
        first.counterCert = cert2;
        signers = {first, Signer{key2, cert2, EVP_sha256()}};
    } else if (form == "counter" || form == "badcounter") {
        first.counter = form == "counter" ? 1 : 2;
        first.counterKey = key2;
        first.counterCert = cert2;
        signers = {first};
    } else {
        std::fprintf(stderr, "cmsfixture: forma sconosciuta: %s\n", form.c_str());
        return 2;
    }
    const bool ber = form == "ber";
    const Bytes dataType = oid(NID_pkcs7_data);

    std::vector<Bytes> algorithms, certificates, infos;
    for (const Signer& s : signers) {
        const Bytes a = algorithm(s.md);
        if (std::find(algorithms.begin(), algorithms.end(), a) == algorithms.end())
            algorithms.push_back(a);
        for (X509* c : {s.cert, s.counter != 0 ? s.counterCert : nullptr}) {
            if (c == nullptr)
                continue;
            const Bytes der = encoded(c, i2d_X509);
            if (std::find(certificates.begin(), certificates.end(), der) == certificates.end())
                certificates.push_back(der);
        }
        infos.push_back(signerInfo(s, content, &dataType));
    }
    const unsigned char one = 1;
    std::vector<Bytes> encapsulated{dataType};
    if (!detached)
        encapsulated.push_back(element(ber, 0xA0, {contentElement(ber, content)}));
    std::vector<Bytes> fields{bytes(integer(&one, 1)), element(ber, 0x31, algorithms),
                              element(ber, 0x30, encapsulated)};
    if (form != "nocerts")
        fields.push_back(element(ber, 0xA0, certificates));
    fields.push_back(element(ber, 0x31, infos));
    const Bytes signedData = element(ber, 0x30, fields);
    const Bytes contentInfo =
        element(ber, 0x30, {oid(NID_pkcs7_signed), element(ber, 0xA0, {signedData})});

    FilePtr out(std::fopen(argv[4], "wb"), &std::fclose);
    const bool written = out && std::fwrite(contentInfo.data(), 1, contentInfo.size(), out.get()) ==
                                    contentInfo.size();
    return written && std::fclose(out.release()) == 0 ? 0 : 1;
}
