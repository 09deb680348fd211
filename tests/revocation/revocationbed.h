// The bed of the revocation tests: a small authority made in memory, the
// certificates it issues naming loopback CRL and OCSP URLs, the CRLs and
// OCSP answers it signs, files signed at a chosen time, and the servers the
// tests start on 127.0.0.1 (Debian's python3 http.server and openssl ocsp,
// a listener that never answers).
#pragma once

#include <ctime>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/x509.h>

template <typename T, void (*Free)(T*)> struct BedFree
{
    void operator()(T* object) const { Free(object); }
};
using BedKey = std::unique_ptr<EVP_PKEY, BedFree<EVP_PKEY, EVP_PKEY_free>>;
using BedCert = std::unique_ptr<X509, BedFree<X509, X509_free>>;

struct KeyAndCert
{
    BedKey key;
    BedCert cert;
};

// Self-signed, P-256.
KeyAndCert makeAuthority(const char* name);

struct Naming
{
    QStringList crlUrls;      // CRL distribution points
    QStringList ocspUrls;     // authority information access, OCSP
    bool ocspSigning = false; // extended key usage id-kp-OCSPSigning
};
// A certificate of `issuer` for `name`, valid from two years ago to two years on.
KeyAndCert issue(const KeyAndCert& issuer, long serial, const char* name, const Naming& naming);

// An intermediate authority of `issuer`, naming where its own status is told.
KeyAndCert issueAuthority(const KeyAndCert& issuer, long serial, const char* name,
                          const Naming& naming);

// `original` with the same subject and key, but without its distribution
// points and signed by `signer` (a look-alike of its issuer): the copy a
// holder of `original`'s key could put in a file.
KeyAndCert lookAlikeOf(const KeyAndCert& original, const KeyAndCert& signer);

struct RevokedEntry
{
    long serial;
    std::time_t when;
    int reason; // CRLReason; -1 for none
};
enum class CrlScope { Whole, OnlyCaCertificates, OnlyUserCertificates, Indirect, Partition, Delta };
// A CRL in DER with `issuerName` as its issuer, signed by `signer`;
// nextUpdate 0: none. Partition: its issuing distribution point names
// `partition`.
QByteArray makeCrl(const KeyAndCert& signer, X509_NAME* issuerName,
                   const std::vector<RevokedEntry>& revoked, std::time_t thisUpdate,
                   std::time_t nextUpdate, CrlScope scope = CrlScope::Whole,
                   const QString& partition = QString());

// A DER OCSP answer "good" for `cert`, signed by its issuer, without nonce
// or with a nonce of a request never made.
QByteArray makeOcspAnswer(const KeyAndCert& issuer, X509* cert, std::time_t thisUpdate,
                          std::time_t nextUpdate, bool foreignNonce = false);

// `content` signed by `signer` (CAdES-BES, SHA-256, content included) with
// the signing time `signedAt`; the issuer's certificate in the file too.
QByteArray signedAt(const KeyAndCert& signer, X509* issuerCert, const QByteArray& content,
                    std::time_t signedAt, bool cades = true);

QByteArray derOf(X509* cert);
QByteArray pemOf(X509* cert);
QByteArray pemOf(EVP_PKEY* key);
bool writeBytes(const QString& path, const QByteArray& bytes);

// A loopback port free now.
quint16 freePort();

// A server process of the test, ended with it. Started when its port
// accepts connections.
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    bool start(const QString& program, const QStringList& arguments, quint16 port);
    // What it wrote so far (http.server logs every request on stderr).
    QByteArray output();
    quint16 port() const { return listening; }

private:
    std::unique_ptr<QProcess> process;
    QByteArray seen;
    quint16 listening = 0;
};

// Listens on a loopback port, takes connections and never answers.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    quint16 port() const { return listening; }

private:
    int fd = -1;
    quint16 listening = 0;
};
