#include "signingkeys.h"

#include <map>

#include <QRegularExpression>
#include <QTimeZone>

#include "cardlib/kvP11.h"

namespace signedfiles {

namespace {

// Room for any name the certificate-field calls give (they cut to it).
constexpr long kNameRoom = 512;

QDateTime certTime(const char* text)
{
    QDateTime when =
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMddHHmmss"));
    when.setTimeZone(QTimeZone::utc());
    return when;
}

QString issuerOf(std::vector<unsigned char> der)
{
    char name[kNameRoom] = {};
    if (kvGetIssuerCN(der.data(), static_cast<long>(der.size()), name, sizeof name) != 0)
        return QString();
    return QString::fromLatin1(name);
}

void setValidity(std::vector<unsigned char> der, SigningKey& key)
{
    char notBefore[16] = {};
    char notAfter[16] = {};
    if (kvGetCertDate(der.data(), static_cast<long>(der.size()), notBefore, notAfter) != 0)
        return;
    key.notBefore = certTime(notBefore);
    key.notAfter = certTime(notAfter);
}

QString tokenLabelOf(unsigned long slot)
{
    if (kvUseSlot(slot) != 0)
        return QString();
    return pinNameOfToken();
}

} // namespace

QString pinNameOfToken()
{
    CK_TOKEN_INFO token{};
    if (kvGetTokenInfo(token) != 0)
        return QString();
    const QString label =
        QString::fromUtf8(reinterpret_cast<const char*>(token.label), sizeof token.label).trimmed();
    static const QRegularExpression openscPin(QStringLiteral("(?:^|\\()PIN (\\S+?)\\)?$"));
    const QRegularExpressionMatch named = openscPin.match(label);
    return named.hasMatch() ? named.captured(1) : label;
}

std::vector<SigningKey> describedKeys(const std::vector<kv::device::DeviceCertificate>& certs)
{
    const unsigned long home = kvGetSlot();
    std::map<unsigned long, QString> labels; // one visit per token
    std::vector<SigningKey> keys;
    for (const kv::device::DeviceCertificate& cert : certs) {
        SigningKey key;
        key.id = QByteArray::fromStdString(cert.id);
        key.certDer = QByteArray(reinterpret_cast<const char*>(cert.der.data()),
                                 static_cast<qsizetype>(cert.der.size()));
        key.slot = cert.slot;
        const auto known = labels.find(cert.slot);
        key.tokenLabel =
            known != labels.end() ? known->second : (labels[cert.slot] = tokenLabelOf(cert.slot));
        key.holder = QString::fromLatin1(cert.commonName.data(),
                                         static_cast<qsizetype>(cert.commonName.size()));
        key.issuer = issuerOf(cert.der);
        setValidity(cert.der, key);
        key.qualified = cert.qualified;
        key.nonRepudiation = cert.nonRepudiation;
        keys.push_back(std::move(key));
    }
    if (kvGetSlot() != home)
        kvUseSlot(home);
    return keys;
}

} // namespace signedfiles
