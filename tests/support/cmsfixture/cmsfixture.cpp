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
//   essextra    signing-certificate-v2 listing KEY2's certificate after the
//               signer's, that certificate not in the file (as qualified
//               providers list their CA): valid
//   essextrav1  the same with the first version of the attribute (SHA-1)
//   esswrongextra  the second entry names by issuer and serial KEY2's
//               certificate, which the file carries, with another hash
//   psscounter  an RSASSA-PSS signer counter-signed (KEY2) with RSASSA-PSS
//   bercounter  a counter-signature (KEY2) in BER indefinite lengths, its
//               signed attributes too
//   halfdigest  the message digest changed in its second half only
//   sha1        SHA-1, signed in June 2010; sha1late: SHA-1, January 2012
//   md5         MD5, signed in June 2010
//   legacy      SHA-1 in 2010 without signing-certificate attribute (an
//               older PKCS#7 file); legacymd5: the same with MD5
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "signing/writing/derbuilder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using namespace kv::der;

// The free function is part of the type, so these pointers need no deleter argument, unlike
// FilePtr, which stores one. A unique_ptr does not call its deleter on null, so failed allocations
// and failed opens need no special care.
template <typename T, void (*Free)(T*)> struct FreeWith
{
    void operator()(T* object) const { Free(object); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX, EVP_MD_CTX_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, FreeWith<ASN1_TIME, ASN1_TIME_free>>;
using FilePtr = std::unique_ptr<FILE, decltype(&std::fclose)>;
// OPENSSL_free is a macro and cannot be a template argument of FreeWith, hence this wrapper.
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
    const char* time = nullptr; // a fixed signing time (UTCTime text), else now
    bool pss = false;
    bool counterPss = false;
    bool ber = false;         // the SignerInfo and its signed attributes indefinite
    bool counterBer = false;  // the counter-signature so, and the attribute holding it
    int ess = 2;              // signing-certificate version: 2, 1, or 0 for none
    X509* essExtra = nullptr; // a certificate listed after the signer's
    bool essExtraWrong = false;
    bool halfDigest = false;
};

// Wraps bytes that are already encoded so that they can be nested in the builder's calls; bytes()
// goes the other way.
AdataPtr record(const Bytes& bytes)
{
    return create(bytes.data(), bytes.size(), bytes.size());
}

Bytes bytes(const AdataPtr& r)
{
    return bytesOf(*r);
}

// The i2d functions allocate when handed a null pointer, and the owner frees that buffer once it
// is copied. A failed encoding, with a negative or zero length, gives an empty vector.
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

// Starts with room for the longest digest and cuts to the real length, 32 bytes for SHA-256 or 48
// for SHA-384.
Bytes digest(const EVP_MD* md, const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

Bytes sign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data, bool pss = false)
{
    MdCtxPtr context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;
    size_t length = 0;
    Bytes out;
    if (context && EVP_DigestSignInit(context.get(), &keyContext, md, nullptr, key) == 1 &&
        (!pss || (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, EVP_MD_get_size(md)) == 1 &&
                  EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, md) == 1)) &&
        EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) == 1) {
        out.resize(length);
        if (EVP_DigestSign(context.get(), out.data(), &length, data.data(), data.size()) != 1)
            length = 0;
        out.resize(length);
    }
    return out;
}

// An attribute is its type followed by a set of values, here always a set of one.
AdataPtr attribute(int nid, const Bytes& value)
{
    return sequence(record(oid(nid)), set(record(value)));
}

// Holds the identifier alone, with no parameters. main() also compares these bytes to list each
// digest algorithm once.
Bytes algorithm(const EVP_MD* md)
{
    return bytes(sequence(record(oid(EVP_MD_type(md)))));
}

Bytes issuerAndSerial(X509* cert)
{
    return bytes(sequence(record(encoded(X509_get_issuer_name(cert), i2d_X509_NAME)),
                          record(encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER))));
}

Bytes timeAt(const char* fixed)
{
    const TimePtr time(fixed != nullptr ? ASN1_UTCTIME_new() : X509_gmtime_adj(nullptr, 0));
    if (fixed != nullptr)
        ASN1_UTCTIME_set_string(time.get(), fixed);
    return encoded(time.get(), i2d_ASN1_TIME);
}

// ESSCertID(v2) of `cert`: its hash (SHA-256 for v2, SHA-1 for v1) and its
// issuer and serial; `wrong` changes the hash.
AdataPtr essCertId(X509* cert, int version, bool wrong)
{
    Bytes hash = digest(version == 1 ? EVP_sha1() : EVP_sha256(), encoded(cert, i2d_X509));
    if (wrong)
        hash[0] ^= 0x01;
    return sequence(
        tlv(0x04, record(hash)),
        sequence(sequence(tlv(0xA4, record(encoded(X509_get_issuer_name(cert), i2d_X509_NAME)))),
                 record(encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER))));
}

Bytes signingCertificate(const Signer& s)
{
    std::vector<AdataPtr> ids;
    ids.push_back(essCertId(s.cert, s.ess, false));
    if (s.essExtra != nullptr)
        ids.push_back(essCertId(s.essExtra, s.ess, s.essExtraWrong));
    return bytes(sequence(construct(0x30, std::move(ids))));
}

// AlgorithmIdentifier of RSASSA-PSS with `md`, MGF1 with `md` and a salt
// as long as the digest.
Bytes pssAlgorithm(const EVP_MD* md)
{
    const unsigned char salt = static_cast<unsigned char>(EVP_MD_get_size(md));
    const Bytes hash = bytes(sequence(record(oid(EVP_MD_type(md))), tlv(0x05)));
    return bytes(sequence(record(oid(NID_rsassaPss)),
                          sequence(tlv(0xA0, record(hash)),
                                   tlv(0xA1, sequence(record(oid(NID_mgf1)), record(hash))),
                                   tlv(0xA2, integer(&salt, 1)))));
}

// The sizes of the DER header at `at` and of the content it announces.
void headerAt(const Bytes& der, std::size_t at, std::size_t& header, std::size_t& length)
{
    // Reads definite lengths after a one-byte tag. For 31 82 01 2C the second byte says that two
    // length bytes follow, giving length 0x012C = 300 and header 4; for 30 0A the length is 10 and
    // the header 2.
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
Bytes element(bool ber, unsigned char tag, const std::vector<Bytes>& parts);

Bytes signerInfo(const Signer& s, const Bytes& digested, const Bytes* contentType)
{
    std::vector<AdataPtr> attributes;
    if (contentType != nullptr)
        attributes.push_back(attribute(NID_pkcs9_contentType, *contentType));
    if (s.signingTime)
        attributes.push_back(attribute(NID_pkcs9_signingTime, timeAt(s.time)));
    Bytes messageDigest = digest(s.md, digested);
    if (s.halfDigest)
        messageDigest[messageDigest.size() - 1] ^= 0x01; // the first half stays as it was
    attributes.push_back(
        attribute(NID_pkcs9_messageDigest, bytes(tlv(0x04, record(messageDigest)))));
    if (s.ess != 0)
        attributes.push_back(attribute(s.ess == 1 ? NID_id_smime_aa_signingCertificate
                                                  : NID_id_smime_aa_signingCertificateV2,
                                       signingCertificate(s)));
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
    Bytes signature = sign(s.key, s.md, signedSet, s.pss);
    Bytes stored = signedSet;
    stored[0] = 0xA0;
    if (s.ber) {
        // The same attributes inside an indefinite length: what is signed
        // is still their DER.
        std::size_t header = 0, length = 0;
        headerAt(signedSet, 0, header, length);
        stored = element(true, 0xA0, {Bytes(signedSet.begin() + long(header), signedSet.end())});
    }
    std::vector<Bytes> fields;
    const unsigned char one = 1;
    fields.push_back(bytes(integer(&one, 1)));
    fields.push_back(issuerAndSerial(s.cert));
    fields.push_back(algorithm(s.md));
    fields.push_back(stored);
    fields.push_back(s.pss ? pssAlgorithm(s.md)
                           : bytes(sequence(record(oid(NID_rsaEncryption)), tlv(0x05))));
    fields.push_back(bytes(tlv(0x04, record(signature))));
    if (s.counter != 0) {
        Signer counter;
        counter.key = s.counterKey;
        counter.cert = s.counterCert;
        counter.md = EVP_sha256();
        counter.pss = s.counterPss;
        counter.ber = s.counterBer;
        counter.time = s.time;
        Bytes value = signerInfo(counter, signature, nullptr);
        if (s.counter == 2)
            value[value.size() - 10] ^= 0x01; // inside the counter-signature's signature
        const bool ber = s.counterBer;
        fields.push_back(element(
            ber, 0xA1,
            {element(ber, 0x30, {oid(NID_pkcs9_countersignature), element(ber, 0x31, {value})})}));
    }
    return element(s.ber, 0x30, fields);
}

// tag 80 ... 00 00 when `ber`, else DER.
Bytes element(bool ber, unsigned char tag, const std::vector<Bytes>& parts)
{
    // In the BER form the parts are closed by two zero bytes instead of being counted: the part 04
    // 01 61 under tag 24 gives 24 80 04 01 61 00 00. Indefinite length is allowed for constructed
    // tags only, which is why the callers pass tags such as 24, 30, 31 and A0.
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
    // The sizes tried are 1, 4, 13, 40 and so on, the last cut to what remains: 20 bytes split
    // into 1, 4, 13 and 2. The third piece is the nested one, so it takes at least 6 bytes of
    // content to get it. Empty content gives an outer element with no pieces.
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

// A file that cannot be opened gives the same empty result as an empty file.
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

// Null for a file that is missing or not a PEM key; main() checks keys and certificates together.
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
    } else if (form == "essextra" || form == "essextrav1" || form == "esswrongextra") {
        first.essExtra = cert2;
        first.ess = form == "essextrav1" ? 1 : 2;
        first.essExtraWrong = form == "esswrongextra";
        signers = {first};
    } else if (form == "psscounter" || form == "bercounter") {
        first.counter = 1;
        first.counterKey = key2;
        first.counterCert = cert2;
        first.pss = form == "psscounter";
        first.counterPss = form == "psscounter";
        first.counterBer = form == "bercounter";
        signers = {first};
    } else if (form == "halfdigest") {
        first.halfDigest = true;
        signers = {first};
    } else if (form == "sha1" || form == "sha1late" || form == "md5" || form == "legacy" ||
               form == "legacymd5") {
        const bool md5 = form == "md5" || form == "legacymd5";
        first.md = md5 ? EVP_md5() : EVP_sha1();
        first.time = form == "sha1late" ? "120110093000Z" : "100601093000Z";
        first.ess = form == "legacy" || form == "legacymd5" ? 0 : 2;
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
        X509* listed = form == "esswrongextra" ? s.essExtra : nullptr;
        for (X509* c : {s.cert, s.counter != 0 ? s.counterCert : nullptr, listed}) {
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
