// A SoftHSM2 token holding signing keys and certificates of the tests'
// authority, opened through the shim and logged in, and the tools that judge
// the files the engine writes.
//
// Key identifiers (CKA_ID text) on the token:
//   "firma"      RSA 2048 key and its certificate (sign2048)
//   "firma4096"  RSA 4096 key and its certificate (sign4096)
//   "scaduto"    key and an expired certificate
//   "solocert"   a certificate without its key
//   "altrachiave" the certificate of "firma" with another 2048-bit key
//   "grande"     the certificate of "firma" with the 4096-bit key
//   "lunga"      an RSA key of 4104 bits, no certificate
//   "extra1".."extra9"  further keys (the 2048 one again), no certificate
#pragma once

#include <csignal>
#include <memory>

#include <sys/resource.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/support/temphome.h"

namespace signingpins {
constexpr const char* so = "73915824";
constexpr const char* user = "51842736";
} // namespace signingpins

class SigningBed
{
public:
    SigningBed();
    // Empty when the bed is ready, else why not (for QSKIP or QFAIL).
    QString problem() const { return trouble; }
    bool skipped() const { return skip; }

    // Closes and opens the session again, logged in unless told otherwise
    // (the shim reads its configuration at each new session).
    bool reopen(bool login = true);

    ShimConfig& shim() { return *shimConfig; }
    QByteArray log() const { return home.log(); }
    QString path(const QString& name) const { return work.filePath(name); }

    static QString certs();
    static QString certPem(const QString& name) { return certs() + "/" + name + ".pem"; }
    static QString caPem() { return certPem("ca"); }

private:
    TempHome home;
    SoftHsmToken hsm;
    std::unique_ptr<ShimConfig> shimConfig;
    QTemporaryDir work;
    QString trouble;
    bool skip = false;
};

// Runs a tool; its exit code, or -1 when it could not run. Output and error
// text go to `output`.
int runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

// Whether openssl and certtool are there (tests skip without them).
QString missingPeers();

// With VAKI_KEEP_SIGNED_FILES set to a folder, copies a signed file there
// under a name made of `name` (the fuzz target's seeds are made so).
void keepSignedFile(const QString& path, const QString& name);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Verifies a signed file (DER, or base 64 decoded for them) with both peers
// against the tests' authority; empty when both accept it, else what they
// said. GnuTLS takes empty content
// for missing content, so files of empty content go to OpenSSL only.
QString peersReject(const QString& signedFile, const QString& content = QString(),
                    bool withGnuTls = true);

// Files may grow no larger than this while a test makes writes fail: the
// write that crosses the limit is cut short, the next one fails.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous = {};
    void (*previousHandler)(int) = nullptr;
};
