/*
 * Prepares a SoftHSM token for the signing tests and asks OpenSSL and GnuTLS whether the resulting
 * files verify. The SigningBed constructor checks that the tools are present, fills the token,
 * then calls reopen to start a logged-in session; a failure at any stage is kept as text in
 * trouble. The free functions run external programs through runTool and move files about, and
 * peersReject builds on them to give one verdict from both tools.
 */
#include "signingbed.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include "cardlib/kvP11.h"

// Missing software sets skip along with trouble, so a test can skip; a failure while filling the
// token or logging in sets trouble alone, so it counts as a real failure.
SigningBed::SigningBed() : shimConfig(std::make_unique<ShimConfig>())
{
    if (!hsm.isAvailable()) {
        trouble = hsm.missing();
        skip = true;
        return;
    }
    const QString peers = missingPeers();
    if (!peers.isEmpty()) {
        trouble = peers;
        skip = true;
        return;
    }
    // Identifiers are handed over as hex text: "firma" becomes 6669726d61.
    const QByteArray firma = QByteArray("firma").toHex();
    // The token must be initialised before anything is written to it. The && chain stops at the
    // first failure, so lastError below is read with no later call in between.
    bool ready =
        hsm.initToken("Firma", signingpins::so, signingpins::user) &&
        hsm.writePrivateKey("Firma", signingpins::user, certs() + "/sign2048.key", firma) &&
        hsm.writeCertificate("Firma", readFile(certs() + "/sign2048.der"), firma) &&
        hsm.writePrivateKey("Firma", signingpins::user, certs() + "/sign4096.key",
                            QByteArray("firma4096").toHex()) &&
        hsm.writeCertificate("Firma", readFile(certs() + "/sign4096.der"),
                             QByteArray("firma4096").toHex()) &&
        hsm.writePrivateKey("Firma", signingpins::user, certs() + "/expired.key",
                            QByteArray("scaduto").toHex()) &&
        hsm.writeCertificate("Firma", readFile(certs() + "/expired.der"),
                             QByteArray("scaduto").toHex()) &&
        hsm.writeCertificate("Firma", readFile(certs() + "/late.der"),
                             QByteArray("solocert").toHex()) &&
        hsm.writePrivateKey("Firma", signingpins::user, certs() + "/late.key",
                            QByteArray("altrachiave").toHex()) &&
        hsm.writeCertificate("Firma", readFile(certs() + "/sign2048.der"),
                             QByteArray("altrachiave").toHex()) &&
        hsm.writePrivateKey("Firma", signingpins::user, certs() + "/sign4096.key",
                            QByteArray("grande").toHex()) &&
        hsm.writeCertificate("Firma", readFile(certs() + "/sign2048.der"),
                             QByteArray("grande").toHex()) &&
        hsm.writePrivateKey("Firma", signingpins::user, certs() + "/long4104.key",
                            QByteArray("lunga").toHex());
    // Testing ready in the condition skips these keys if the chain above failed, and ends the loop
    // at the first key that cannot be written.
    for (int n = 1; ready && n <= 9; ++n)
        ready = hsm.writePrivateKey("Firma", signingpins::user, certs() + "/sign2048.key",
                                    QByteArray("extra" + QByteArray::number(n)).toHex());
    if (!ready) {
        trouble = hsm.lastError();
        return;
    }
    if (!reopen())
        trouble = QString("cannot open and log in: ErrNum 0x%1").arg(kvGetErrNum(), 0, 16);
}

bool SigningBed::reopen(bool login)
{
    // Ends the previous session first, so that the open below is a new one.
    kvFinalize();
    if (kvOpenSessionLite(ShimConfig::moduleName, 0) != 0)
        return false;
    if (!login)
        return true;
    // kvLogin is given a writable copy, as the PIN itself is a constant. The buffer holds up to 15
    // characters and qstrncpy always terminates it.
    char pin[16];
    qstrncpy(pin, signingpins::user, sizeof pin);
    const int rv = kvLogin(pin);
    return rv == 0;
}

QString SigningBed::certs()
{
    return QStringLiteral(VAKI_TEST_CERTS);
}

// Returns -1 for a program that did not start, overran two minutes or crashed, which keeps these
// apart from a tool's own exit codes. On a failed start or a timeout, output is left untouched.
int runTool(const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000)) {
        tool.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        tool.waitForFinished();
        return -1;
    }
    if (output != nullptr)
        *output = tool.readAll();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QString missingPeers()
{
    for (const char* tool : {"openssl", "certtool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is not installed").arg(tool);
    return {};
}

void keepSignedFile(const QString& path, const QString& name)
{
    const QString folder = qEnvironmentVariable("VAKI_KEEP_SIGNED_FILES");
    // Large files make slow seeds and teach the fuzzer nothing more.
    if (folder.isEmpty() || QFileInfo(path).size() > 100000)
        return;
    QString fileName = name;
    // Each run of other characters becomes one dash: "three signers attached, other key" gives
    // "three-signers-attached-other-key". Names differing only in such characters share one file,
    // and the later copy wins.
    fileName.replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(folder + "/" + fileName);
    QFile::copy(path, folder + "/" + fileName);
}

// An unreadable file and an empty one both give an empty array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QString peersReject(const QString& path, const QString& content, bool withGnuTls)
{
    // A base-64 file (bare or PEM) is handed to the peers decoded.
    QString signedFile = path;
    const QByteArray bytes = readFile(path);
    // 0x30 is the SEQUENCE tag that opens a DER file. It is also the character '0', but base 64 of
    // such a file starts with 'M', so the two forms are not confused.
    if (!bytes.startsWith('\x30')) {
        QByteArray text;
        // Trimming drops the carriage return of CRLF files, and armour lines are left out.
        for (const QByteArray& line : bytes.split('\n'))
            if (!line.startsWith("-----"))
                text += line.trimmed();
        signedFile = path + ".der";
        if (!writeFile(signedFile, QByteArray::fromBase64(text)))
            return "cannot decode " + path;
    }
    // Removes the decoded copy on every return below; the comparison protects the caller's own
    // file when it was DER already.
    auto removeDecoded = qScopeGuard([&] {
        if (signedFile != path)
            QFile::remove(signedFile);
    });
    QStringList opensslArguments{"cms",      "-verify",  "-binary", "-inform",           "DER",
                                 "-in",      signedFile, "-CAfile", SigningBed::caPem(), "-out",
                                 "/dev/null"};
    QStringList certtoolArguments{
        "--p7-verify",           "--inder",          "--infile", signedFile,
        "--load-ca-certificate", SigningBed::caPem()};
    // Content is passed for detached signatures; left empty, each tool uses what is embedded in
    // the file.
    if (!content.isEmpty()) {
        opensslArguments << "-content" << content;
        certtoolArguments << "--load-data" << content;
    }
    QByteArray said;
    if (runTool("openssl", opensslArguments, &said) != 0)
        return "openssl cms -verify: " + QString::fromLocal8Bit(said);
    // Reached once OpenSSL has accepted the file, so a rejection by both is reported with
    // OpenSSL's text.
    if (withGnuTls && runTool("certtool", certtoolArguments, &said) != 0)
        return "certtool --p7-verify: " + QString::fromLocal8Bit(said);
    return {};
}
