#include "cardfolder.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace cardfolder {

bool make(const QString& folder, const QStringList& arguments, QString* error)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("sh", QStringList{VAKI_SOURCE_DIR "/testbed/cnscard/make-cns-card.sh", folder} +
                           arguments);
    const bool done = script.waitForFinished(60000) &&
                      script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    if (!done)
        *error = "make-cns-card.sh failed: " + QString::fromLocal8Bit(script.readAll());
    return done;
}

bool copy(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files)) {
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

QByteArray read(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray state(const QString& folder, const QByteArray& key)
{
    for (const QByteArray& line : read(folder, "state").split('\n')) {
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

QStringList log(const QString& folder)
{
    return QString::fromLatin1(read(folder, "card.log")).split('\n', Qt::SkipEmptyParts);
}

bool verifySha256(const QByteArray& certificate, const QByteArray& message,
                  const QByteArray& signature)
{
    const auto* der = reinterpret_cast<const unsigned char*>(certificate.constData());
    const std::unique_ptr<X509, decltype(&X509_free)> x509(
        d2i_X509(nullptr, &der, certificate.size()), X509_free);
    EVP_PKEY* key = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    return key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<std::size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<std::size_t>(message.size())) == 1;
}

} // namespace cardfolder
