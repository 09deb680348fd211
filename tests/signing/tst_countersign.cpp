// Counter-signatures made by the device, checked with OpenSSL's generic
// ASN.1 decoder and the counter-signer's public key.
#include <optional>

#include <QtTest>

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "cardlib/kvP11.h"
#include "signing/kvsign.h"
#include "signingbed.h"

namespace {

using SequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, void (*)(ASN1_SEQUENCE_ANY*)>;

// Frees the elements as well as the stack that holds them. It is a plain function so that its
// address can serve as the deleter of SequencePtr.
void freeSequence(ASN1_SEQUENCE_ANY* items)
{
    sk_ASN1_TYPE_pop_free(items, ASN1_TYPE_free);
}

// Splits one SEQUENCE or SET into its elements without knowing their types. The outer tag must
// match `set`, and input that does not parse gives a null pointer, so callers check the result.
// The elements own their data and do not depend on `der` afterwards.
SequencePtr elements(const QByteArray& der, bool set)
{
    const unsigned char* at = reinterpret_cast<const unsigned char*>(der.constData());
    ASN1_SEQUENCE_ANY* items = set ? d2i_ASN1_SET_ANY(nullptr, &at, der.size())
                                   : d2i_ASN1_SEQUENCE_ANY(nullptr, &at, der.size());
    return SequencePtr(items, freeSequence);
}

// Copies the string's stored bytes. For an OCTET STRING these are the value without tag and
// length, but for a SEQUENCE held in an ASN1_TYPE they are the whole encoding, header included,
// which is why elements() can parse the result.
QByteArray bytesOf(const ASN1_STRING* string)
{
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                      ASN1_STRING_length(string));
}

// The whole encoding of an element read as ANY.
QByteArray encodingOf(ASN1_TYPE* element)
{
    // A null pointer makes OpenSSL allocate the buffer, so it must be released with OPENSSL_free
    // once the bytes have been copied.
    unsigned char* raw = nullptr;
    const int length = i2d_ASN1_TYPE(element, &raw);
    const QByteArray bytes(reinterpret_cast<char*>(raw), length);
    OPENSSL_free(raw);
    return bytes;
}

QByteArray sha256(const QByteArray& bytes)
{
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), hash);
    return QByteArray(reinterpret_cast<const char*>(hash), sizeof hash);
}

} // namespace

// Signs a file with one key, counter-signs it with another, and takes the result apart by hand, so
// that the engine's own parser plays no part in the check. Both tests share one token session but
// write files of their own, so neither depends on the other's result.
class TestCounterSign : public QObject
{
    Q_OBJECT

private:
    // Optional so that the token is built in initTestCase, where a problem can be reported as a
    // skip or a failure, and destroyed in cleanupTestCase.
    std::optional<SigningBed> bed;

private slots:
    void initTestCase()
    {
        bed.emplace();
        // A skip here, before any test has run, makes Qt Test skip all the tests of the class. A
        // problem without the skip flag fails the next check instead.
        if (bed->skipped())
            QSKIP(qPrintable(bed->problem()));
        QVERIFY2(bed->problem().isEmpty(), qPrintable(bed->problem()));
    }
    void cleanupTestCase()
    {
        // The library closes its session before the bed takes away the token and folders it was
        // using.
        kvFinalize();
        bed.reset();
    }

    void counterSignatureChecks_data()
    {
        // The two choices are varied together, so two rows cover both values of each without
        // trying all four combinations.
        QTest::addColumn<bool>("detached");
        QTest::addColumn<bool>("certAsPem");
        QTest::newRow("attached, DER certificate") << false << false;
        QTest::newRow("detached, PEM certificate") << true << true;
    }
    void counterSignatureChecks()
    {
        QFETCH(bool, detached);
        QFETCH(bool, certAsPem);
        const QString content = bed->path("controfirma.txt");
        QVERIFY(writeFile(content, QByteArray(70000, 'c')));
        const QString path = bed->path("controfirma.p7m");
        QByteArray contentBytes = content.toLocal8Bit(), pathBytes = path.toLocal8Bit();
        QCOMPARE(signFileSigningTime(QByteArray("firma").data(), contentBytes.data(),
                                     pathBytes.data(), detached, nullptr),
                 0);

        // The counter-signer's certificate is passed with its size, since DER may contain zero
        // bytes. It belongs to the key "firma4096" named in the call.
        QByteArray counterSigner = certAsPem ? readFile(SigningBed::certPem("sign4096"))
                                             : readFile(SigningBed::certs() + "/sign4096.der");
        // This certificate tells the engine which existing signer to counter-sign. It is PEM in
        // both rows and passed without a size, relying on the zero byte that QByteArray keeps
        // after its data.
        QByteArray counterSigned = readFile(SigningBed::certPem("sign2048"));
        QCOMPARE(kvAddCounterSignLite(counterSigner.data(), counterSigner.size(),
                                      QByteArray("firma4096").data(), pathBytes.data(),
                                      counterSigned.data()),
                 0);
        QCOMPARE(kvGetErrNum(), 0UL);
        keepSignedFile(path, QString("countersigned ") + QTest::currentDataTag());
        // The file's own signature is untouched by it.
        const QString rejected = peersReject(path, detached ? content : QString());
        QVERIFY2(rejected.isEmpty(), qPrintable(rejected));

        const QByteArray der = readFile(path);
        // The d2i functions advance the pointer they are given, so a separate one is used.
        const unsigned char* at = reinterpret_cast<const unsigned char*>(der.constData());
        std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
            d2i_CMS_ContentInfo(nullptr, &at, der.size()), CMS_ContentInfo_free);
        QVERIFY(cms);
        // The file has a single signer, at index 0. It still belongs to `cms` and must not be
        // freed here.
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
        // Starting at -1 searches from the first attribute, and a negative result means none was
        // found. The counter-signature is an unsigned attribute, outside the bytes the original
        // signature covers, so adding it leaves that signature valid.
        const int index = CMS_unsigned_get_attr_by_NID(signer, NID_pkcs9_countersignature, -1);
        QVERIFY(index >= 0);
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, index), 0);
        QCOMPARE(value->type, V_ASN1_SEQUENCE);

        // SignerInfo: version, sid, digestAlgorithm, [0] signedAttrs,
        // signatureAlgorithm, signature.
        SequencePtr info = elements(bytesOf(value->value.sequence), false);
        QVERIFY(info);
        // Exactly six elements also means that the counter-signature has no unsigned attributes of
        // its own; these would be a seventh.
        QCOMPARE(sk_ASN1_TYPE_num(info.get()), 6);
        // In the file the attributes carry the implicit tag [0], 0xA0, but CMS signs them encoded
        // as a SET, 0x31. Only the first byte differs; the length and content stay. The same
        // change lets elements() read them as a SET below.
        QByteArray signedAttributes = encodingOf(sk_ASN1_TYPE_value(info.get(), 3));
        QCOMPARE(quint8(signedAttributes[0]), quint8(0xA0));
        signedAttributes[0] = char(0x31); // what the signature covers
        const QByteArray signature = bytesOf(sk_ASN1_TYPE_value(info.get(), 5)->value.octet_string);

        // The message digest is the SHA-256 of the counter-signed signature.
        SequencePtr attributes = elements(signedAttributes, true);
        QVERIFY(attributes);
        QByteArray messageDigest;
        QStringList names;
        // Each attribute is a SEQUENCE of an object identifier and a SET of values. Encoding an
        // element again and splitting it goes one level deeper each time.
        for (int i = 0; i < sk_ASN1_TYPE_num(attributes.get()); ++i) {
            SequencePtr attribute =
                elements(encodingOf(sk_ASN1_TYPE_value(attributes.get(), i)), false);
            QVERIFY(attribute && sk_ASN1_TYPE_num(attribute.get()) == 2);
            const int nid = OBJ_obj2nid(sk_ASN1_TYPE_value(attribute.get(), 0)->value.object);
            names << OBJ_nid2sn(nid);
            if (nid == NID_pkcs9_messageDigest) {
                SequencePtr values =
                    elements(encodingOf(sk_ASN1_TYPE_value(attribute.get(), 1)), true);
                messageDigest = bytesOf(sk_ASN1_TYPE_value(values.get(), 0)->value.octet_string);
            }
        }
        // DER orders a SET by its encoded bytes, not by name, so the names are sorted before
        // comparing. The exact list also proves that contentType is absent, as CMS requires of a
        // counter-signature.
        names.sort();
        QCOMPARE(names,
                 QStringList({"id-smime-aa-signingCertificateV2", "messageDigest", "signingTime"}));
        // The digest covers the value octets of the first signature alone, without their tag and
        // length. Hex makes a mismatch readable in the test output.
        QCOMPARE(messageDigest.toHex(),
                 sha256(bytesOf(CMS_SignerInfo_get0_signature(signer))).toHex());

        // The signature verifies with the counter-signer's public key.
        const QByteArray pem = readFile(SigningBed::certPem("sign4096"));
        // The BIO reads straight from `pem` without copying, so `pem` has to outlive it.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()),
                                                      BIO_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
        QVERIFY(cert);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> verify(EVP_MD_CTX_new(),
                                                                       EVP_MD_CTX_free);
        // OpenSSL returns 1 for success, while failures may be 0 or negative, so the result is
        // compared with 1 and not just tested for being nonzero.
        QCOMPARE(EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr,
                                      X509_get0_pubkey(cert.get())),
                 1);
        // This call hashes the retagged attributes and checks the signature over them in one step.
        // With the 0xA0 tag still in place the hash would differ and the check would fail.
        QCOMPARE(EVP_DigestVerify(
                     verify.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                     signature.size(),
                     reinterpret_cast<const unsigned char*>(signedAttributes.constData()),
                     signedAttributes.size()),
                 1);
        // And the counter-signer's certificate travels with the file.
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certs(
            CMS_get1_certs(cms.get()),
            [](STACK_OF(X509) * list) { sk_X509_pop_free(list, X509_free); });
        // The order of certificates in the file does not matter. If there were none, the count
        // would be zero or negative, the loop would not run and the test would fail.
        bool found = false;
        for (int i = 0; i < sk_X509_num(certs.get()); ++i)
            found = found || X509_cmp(sk_X509_value(certs.get(), i), cert.get()) == 0;
        QVERIFY(found);
    }

    // A signer that is not in the file cannot be counter-signed; the file
    // stays as it was.
    void unknownSignerRefused()
    {
        // The counter-signer's certificate and key are the same good pair as in the test above, so
        // the refusal comes from the other certificate, "late", which did not sign this file.
        const QString content = bed->path("nessuno.txt");
        QVERIFY(writeFile(content, "x"));
        const QString path = bed->path("nessuno.p7m");
        QByteArray contentBytes = content.toLocal8Bit(), pathBytes = path.toLocal8Bit();
        QCOMPARE(kvSignFile(QByteArray("firma").data(), contentBytes.data(), pathBytes.data()), 0);
        // Taken after signing and before the refused call, so the last comparison catches a
        // partial or re-encoded write.
        const QByteArray before = readFile(path);
        QByteArray counterSigner = readFile(SigningBed::certs() + "/sign4096.der");
        QByteArray notASigner = readFile(SigningBed::certPem("late"));
        QCOMPARE(kvAddCounterSignLite(counterSigner.data(), counterSigner.size(),
                                      QByteArray("firma4096").data(), pathBytes.data(),
                                      notASigner.data()),
                 -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_READ_SIGNER));
        QVERIFY(readFile(path) == before);
    }
};

// Returns the result of qExec, which is nonzero when tests failed; the function has the signature
// that vakiTestMain takes as `run`.
int runCounterSignTests(int argc, char** argv)
{
    TestCounterSign test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_countersign.moc"
