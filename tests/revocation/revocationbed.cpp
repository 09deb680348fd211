/*
 * Makes, with OpenSSL, what a revocation test needs: authorities and certificates on new P-256
 * keys, CRLs, OCSP answers and CMS signatures, and gives the loopback servers to go with them.
 * Certificates start in signedCert; issue and issueAuthority then pass them to addNaming, which
 * adds the URLs and signs again. CRLs, answers and signatures come back as DER bytes, ready for
 * writeBytes or a server. ServerProcess runs an outside program and waits until its port answers,
 * while SilentListener lets clients connect and leaves them without a reply.
 */
#include "revocationbed.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

using Bio = std::unique_ptr<BIO, BedFree<BIO, BIO_free_all>>;
using Time = std::unique_ptr<ASN1_TIME, BedFree<ASN1_TIME, ASN1_TIME_free>>;
using Crl = std::unique_ptr<X509_CRL, BedFree<X509_CRL, X509_CRL_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, BedFree<CMS_ContentInfo, CMS_ContentInfo_free>>;

// BIO_get_mem_data only lends a pointer into the BIO, so the bytes are copied before the caller's
// BIO is freed.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(length));
}

// The value is in OpenSSL's configuration syntax, where commas separate the parts, as in
// "critical,CA:TRUE". A value that does not parse adds nothing. X509_add_ext stores a copy, so the
// extension made here is freed.
void addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (extension != nullptr) {
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// Built by hand: the configuration syntax would cut an LDAP URL at the
// commas of its distinguished name.
void addDistributionPoints(X509* cert, const QStringList& urls)
{
    CRL_DIST_POINTS* points = sk_DIST_POINT_new_null();
    for (const QString& url : urls) {
        const QByteArray text = url.toLatin1();
        DIST_POINT* point = DIST_POINT_new();
        point->distpoint = DIST_POINT_NAME_new();
        // Type 0 selects the fullname member of the union, a list of general names. Each URL gets
        // a distribution point of its own, in the order given.
        point->distpoint->type = 0;
        point->distpoint->name.fullname = GENERAL_NAMES_new();
        ASN1_IA5STRING* uri = ASN1_IA5STRING_new();
        ASN1_STRING_set(uri, text.constData(), static_cast<int>(text.size()));
        GENERAL_NAME* name = GENERAL_NAME_new();
        // Ownership moves inwards: the name takes the string, the point takes the name and the
        // list takes the point. Freeing the list at the end therefore frees them all, and none may
        // be freed singly.
        GENERAL_NAME_set0_value(name, GEN_URI, uri);
        sk_GENERAL_NAME_push(point->distpoint->name.fullname, name);
        sk_DIST_POINT_push(points, point);
    }
    // The list is encoded into the certificate, not handed over, so it is still ours to free.
    // X509V3_ADD_DEFAULT refuses a second extension of the same kind.
    X509_add1_ext_i2d(cert, NID_crl_distribution_points, points, 0, X509V3_ADD_DEFAULT);
    CRL_DIST_POINTS_free(points);
}

// With a null issuer and issuerKey the certificate is self-signed: its own subject becomes the
// issuer name and its new key signs. Otherwise both must belong to the same authority, or the
// signature will not match the issuer named.
KeyAndCert signedCert(X509* issuer, EVP_PKEY* issuerKey, long serial, const char* name,
                      bool authority)
{
    KeyAndCert made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.cert.reset(X509_new());
    X509* cert = made.cert.get();
    // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "C", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("IT"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
    // Valid from two years ago to two years ahead, so that signatures and CRLs dated in the past
    // still fall within the certificate's life.
    X509_gmtime_adj(X509_getm_notBefore(cert), -2L * 365 * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2L * 365 * 24 * 3600);
    X509_set_pubkey(cert, made.key.get());
    X509* signer = issuer != nullptr ? issuer : cert;
    if (authority) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    }
    // "hash" is computed from the certificate's public key, so X509_set_pubkey must have run
    // before this.
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    X509_sign(cert, issuerKey != nullptr ? issuerKey : made.key.get(), EVP_sha256());
    return made;
}

} // namespace

// A self-signed root with serial 1; certificates issued under it should take other serials, since
// a CRL tells them apart by serial alone.
KeyAndCert makeAuthority(const char* name)
{
    return signedCert(nullptr, nullptr, 1, name, true);
}

namespace {

// The signature made in signedCert does not cover extensions added later, so the certificate is
// signed again at the end with the issuer's key. Two OCSP URLs a and b become
// "OCSP;URI:a,OCSP;URI:b"; a URL holding a comma would be cut there.
void addNaming(KeyAndCert& made, const KeyAndCert& issuer, const Naming& naming)
{
    X509* cert = made.cert.get();
    if (!naming.crlUrls.isEmpty())
        addDistributionPoints(cert, naming.crlUrls);
    if (!naming.ocspUrls.isEmpty())
        addExtension(cert, issuer.cert.get(), NID_info_access,
                     ("OCSP;URI:" + naming.ocspUrls.join(",OCSP;URI:")).toLatin1());
    // This extended key usage is what lets a certificate other than the issuer's own sign OCSP
    // answers.
    if (naming.ocspSigning)
        addExtension(cert, issuer.cert.get(), NID_ext_key_usage, "OCSPSigning");
    X509_sign(cert, issuer.key.get(), EVP_sha256());
}

} // namespace

KeyAndCert issue(const KeyAndCert& issuer, long serial, const char* name, const Naming& naming)
{
    KeyAndCert made = signedCert(issuer.cert.get(), issuer.key.get(), serial, name, false);
    addNaming(made, issuer, naming);
    return made;
}

KeyAndCert issueAuthority(const KeyAndCert& issuer, long serial, const char* name,
                          const Naming& naming)
{
    KeyAndCert made = signedCert(issuer.cert.get(), issuer.key.get(), serial, name, true);
    addNaming(made, issuer, naming);
    return made;
}

// The copy keeps the names, serial and key of the original but loses its CRL distribution points
// and bears the signature of another key. Its issuer name is left as it was, even when signer has
// a different name.
KeyAndCert lookAlikeOf(const KeyAndCert& original, const KeyAndCert& signer)
{
    KeyAndCert copy;
    copy.cert.reset(X509_dup(original.cert.get()));
    // Both KeyAndCert objects free the key, so the copy needs a reference of its own.
    if (EVP_PKEY_up_ref(original.key.get()) == 1)
        copy.key.reset(original.key.get());
    const int index = X509_get_ext_by_NID(copy.cert.get(), NID_crl_distribution_points, -1);
    if (index >= 0)
        X509_EXTENSION_free(X509_delete_ext(copy.cert.get(), index));
    X509_sign(copy.cert.get(), signer.key.get(), EVP_sha256());
    return copy;
}

// The issuer name is given apart from the signer, so a CRL can bear one authority's name and
// another's signature. Entries are matched by serial, and the dates may lie in the past to make an
// expired CRL.
QByteArray makeCrl(const KeyAndCert& signer, X509_NAME* issuerName,
                   const std::vector<RevokedEntry>& revoked, std::time_t thisUpdate,
                   std::time_t nextUpdate, CrlScope scope, const QString& partition)
{
    const Crl crl(X509_CRL_new());
    // Version 1 is CRL v2, needed for the entry and CRL extensions below.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), issuerName);
    const Time last(ASN1_TIME_set(nullptr, thisUpdate));
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    // Zero leaves the field out altogether, instead of writing the epoch as a date.
    if (nextUpdate != 0) {
        const Time next(ASN1_TIME_set(nullptr, nextUpdate));
        X509_CRL_set1_nextUpdate(crl.get(), next.get());
    }
    for (const RevokedEntry& entry : revoked) {
        X509_REVOKED* item = X509_REVOKED_new();
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, entry.serial);
        X509_REVOKED_set_serialNumber(item, serial);
        ASN1_INTEGER_free(serial);
        const Time when(ASN1_TIME_set(nullptr, entry.when));
        X509_REVOKED_set_revocationDate(item, when.get());
        // A negative reason leaves the extension out. Zero is a real code, "unspecified", and is
        // written.
        if (entry.reason >= 0) {
            ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(reason, entry.reason);
            X509_REVOKED_add1_ext_i2d(item, NID_crl_reason, reason, 0, 0);
            ASN1_ENUMERATED_free(reason);
        }
        // The CRL takes the item over, so it is not freed here; the serial and the date were
        // copied into it and are freed on our side.
        X509_CRL_add0_revoked(crl.get(), item);
    }
    // These scopes are told by the issuing distribution point, marked critical so that a reader
    // which does not understand it must not take the CRL for a complete one. 0xff is TRUE in DER.
    // A scope that is neither here nor Delta adds no extension.
    if (scope == CrlScope::OnlyCaCertificates || scope == CrlScope::OnlyUserCertificates ||
        scope == CrlScope::Indirect || scope == CrlScope::Partition) {
        ISSUING_DIST_POINT* point = ISSUING_DIST_POINT_new();
        point->onlyCA = scope == CrlScope::OnlyCaCertificates ? 0xff : 0;
        point->onlyuser = scope == CrlScope::OnlyUserCertificates ? 0xff : 0;
        point->indirectCRL = scope == CrlScope::Indirect ? 0xff : 0;
        if (scope == CrlScope::Partition) {
            const QByteArray text = partition.toLatin1();
            point->distpoint = DIST_POINT_NAME_new();
            point->distpoint->type = 0;
            point->distpoint->name.fullname = GENERAL_NAMES_new();
            ASN1_IA5STRING* uri = ASN1_IA5STRING_new();
            ASN1_STRING_set(uri, text.constData(), static_cast<int>(text.size()));
            GENERAL_NAME* name = GENERAL_NAME_new();
            GENERAL_NAME_set0_value(name, GEN_URI, uri);
            sk_GENERAL_NAME_push(point->distpoint->name.fullname, name);
        }
        X509_CRL_add1_ext_i2d(crl.get(), NID_issuing_distribution_point, point, 1, 0);
        ISSUING_DIST_POINT_free(point);
    } else if (scope == CrlScope::Delta) {
        // The critical delta indicator names CRL number 1 as the base, so this list holds only
        // changes and cannot stand alone.
        ASN1_INTEGER* base = ASN1_INTEGER_new();
        ASN1_INTEGER_set(base, 1);
        X509_CRL_add1_ext_i2d(crl.get(), NID_delta_crl, base, 1, 0);
        ASN1_INTEGER_free(base);
    }
    // Sorting changes the order of the encoded entries, so it has to come before the signature.
    X509_CRL_sort(crl.get());
    X509_CRL_sign(crl.get(), signer.key.get(), EVP_sha256());
    // Given a null pointer, i2d allocates the buffer itself; it is copied and then released with
    // OPENSSL_free. The other DER writers below do the same.
    unsigned char* der = nullptr;
    const int length = i2d_X509_CRL(crl.get(), &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// The answer says "good" whatever any CRL lists, and the issuer signs it directly, with no
// delegated responder. Both times are always written; a zero nextUpdate would mean 1970 here,
// unlike in makeCrl.
QByteArray makeOcspAnswer(const KeyAndCert& issuer, X509* cert, std::time_t thisUpdate,
                          std::time_t nextUpdate, bool foreignNonce)
{
    using Basic = std::unique_ptr<OCSP_BASICRESP, BedFree<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
    using Response = std::unique_ptr<OCSP_RESPONSE, BedFree<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
    using CertId = std::unique_ptr<OCSP_CERTID, BedFree<OCSP_CERTID, OCSP_CERTID_free>>;
    const Basic basic(OCSP_BASICRESP_new());
    // The id holds SHA-1 hashes of the issuer's name and key plus the serial, so issuer must be
    // the one that issued cert for a client to match the answer.
    const CertId id(OCSP_cert_to_id(EVP_sha1(), cert, issuer.cert.get()));
    const Time last(ASN1_TIME_set(nullptr, thisUpdate));
    const Time next(ASN1_TIME_set(nullptr, nextUpdate));
    OCSP_basic_add1_status(basic.get(), id.get(), V_OCSP_CERTSTATUS_GOOD, 0, nullptr, last.get(),
                           next.get());
    // A null value makes OpenSSL draw 16 random bytes, which will not equal the nonce of a
    // client's request.
    if (foreignNonce)
        OCSP_basic_add1_nonce(basic.get(), nullptr, 16);
    OCSP_basic_sign(basic.get(), issuer.cert.get(), issuer.key.get(), EVP_sha256(), nullptr, 0);
    const Response response(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_RESPONSE(response.get(), &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// Returns a CMS signature with the content inside it and the given signing time. CMS_PARTIAL holds
// back the signing until CMS_final, so that the time can still join the signed attributes; since
// one is present, OpenSSL does not add the current time.
QByteArray signedAt(const KeyAndCert& signer, X509* issuerCert, const QByteArray& content,
                    std::time_t signedAt, bool cades)
{
    const unsigned int flags = CMS_BINARY | CMS_PARTIAL;
    const Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    CMS_SignerInfo* info = CMS_add1_signer(cms.get(), signer.cert.get(), signer.key.get(),
                                           EVP_sha256(), flags | (cades ? CMS_CADES : 0));
    const Time when(ASN1_UTCTIME_set(nullptr, signedAt));
    CMS_signed_add1_attr_by_NID(info, NID_pkcs9_signingTime, V_ASN1_UTCTIME, when.get(), -1);
    // The signer's own certificate was already put in by CMS_add1_signer; this adds its issuer's,
    // for building the chain.
    CMS_add1_cert(cms.get(), issuerCert);
    const Bio input(BIO_new_mem_buf(content.constData(), static_cast<int>(content.size())));
    CMS_final(cms.get(), input.get(), nullptr, CMS_BINARY);
    const Bio output(BIO_new(BIO_s_mem()));
    i2d_CMS_bio(output.get(), cms.get());
    return bioBytes(output.get());
}

QByteArray derOf(X509* cert)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

QByteArray pemOf(X509* cert)
{
    const Bio output(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(output.get(), cert);
    return bioBytes(output.get());
}

// No cipher is given, so the key is written unencrypted and can be read without a passphrase.
QByteArray pemOf(EVP_PKEY* key)
{
    const Bio output(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(output.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(output.get());
}

// Replaces a file already there. False when it cannot be opened or takes fewer bytes than given;
// the folder must exist.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

namespace {

int loopbackSocket(quint16 port, quint16& bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    bound = ntohs(address.sin_port);
    return fd;
}

// Tries a real connection and drops it at once, so the server being probed sees a client that
// sends nothing.
bool accepting(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

} // namespace

// The socket is closed before returning, so that a server can bind the port; it is free at that
// moment but not reserved. Zero means none was found.
quint16 freePort()
{
    quint16 port = 0;
    const int fd = loopbackSocket(0, port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

ServerProcess::~ServerProcess()
{
    // Waiting after the kill collects the child and gives up its port before the next test goes
    // on.
    if (process) {
        process->kill();
        process->waitForFinished(5000);
    }
}

// True once the port accepts a connection, asked every 50 ms for up to 15 seconds. It gives up
// early when the program has ended, so the program must stay in the foreground. After a failure
// the process object is kept, and output() can still tell what was printed.
bool ServerProcess::start(const QString& program, const QStringList& arguments, quint16 port)
{
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    if (!process->waitForStarted(10000))
        return false;
    listening = port;
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (accepting(port))
            return true;
        if (process->state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return false;
}

// Waits up to 200 ms for more and adds it to what was read before, so each call returns the output
// gathered so far, not just the new part.
QByteArray ServerProcess::output()
{
    if (process) {
        process->waitForReadyRead(200);
        seen += process->readAll();
    }
    return seen;
}

SilentListener::SilentListener()
{
    fd = loopbackSocket(0, listening);
    // Once listen has succeeded the kernel completes handshakes by itself, up to the backlog. A
    // client thus connects without any accept and then waits for a reply.
    if (fd >= 0 && ::listen(fd, 16) != 0) {
        ::close(fd);
        fd = -1;
    }
}

SilentListener::~SilentListener()
{
    if (fd >= 0)
        ::close(fd);
}
