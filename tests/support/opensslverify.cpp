#include "opensslverify.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

QByteArray derOfPem(const QByteArray& pem)
{
    QProcess openssl;
    openssl.start("openssl", {"x509", "-outform", "DER"});
    openssl.write(pem);
    openssl.closeWriteChannel();
    openssl.waitForFinished(30000);
    return openssl.readAllStandardOutput();
}

} // namespace

bool opensslVerifies(const QString& signedFile, const QString& content, const QString& caFile,
                     QByteArray* errors, QList<QByteArray>* signers)
{
    QTemporaryDir dir;
    const QString signerFile = dir.filePath("signers.pem");
    QStringList arguments = {"cms", "-verify",  "-binary",  "-inform", "DER",
                             "-in", signedFile, "-CAfile",  caFile,    "-purpose",
                             "any", "-signer",  signerFile, "-out",    "/dev/null"};
    if (!content.isEmpty())
        arguments << "-content" << content;
    QProcess openssl;
    openssl.start("openssl", arguments);
    const bool done = openssl.waitForFinished(120000) &&
                      openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    *errors = openssl.readAllStandardError();
    signers->clear();
    QFile file(signerFile);
    const QByteArray pems = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QByteArray end = "-----END CERTIFICATE-----";
    for (int from = 0, at; (at = pems.indexOf(end, from)) >= 0; from = at + end.size())
        signers->append(derOfPem(pems.mid(from, at + end.size() - from)));
    return done;
}
