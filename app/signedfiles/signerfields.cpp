/*
 * Turns a signer's report into the texts shown for it, with words in place of facts the report
 * does not have, and byte counts into readable sizes.
 */
#include "signedfiles/signerfields.h"

#include <QCoreApplication>
#include <QLocale>

#include "dialogs/revocationwords.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SignerFields", text);
}

// The engine's "dd/mm/yyyy hh:mm:ss UTC" in the user's local time.
QString localTime(const std::optional<std::string>& utc)
{
    return utc ? localTimeOf(*utc) : tr("non indicata");
}

} // namespace

SignerFields fieldsOf(const kv::sign::SignerReport& signer)
{
    SignerFields fields;
    fields.name =
        signer.certificateFound ? QString::fromStdString(signer.name) : tr("(certificato assente)");
    fields.taxCode = QString::fromStdString(signer.taxCode);
    fields.issuer = QString::fromStdString(signer.issuer);
    fields.signingTime = localTime(signer.signingTime);
    // Three outcomes: an unset optional means the validity could not be told, which is not a "no".
    if (signer.certValidAtSigningTime)
        fields.validAtSigningTime = *signer.certValidAtSigningTime ? tr("sì") : tr("no");
    else
        fields.validAtSigningTime = tr("non verificabile");
    fields.qualified = signer.trusted ? tr("qualificata") : QString();
    return fields;
}

QString sizeText(quint64 bytes)
{
    if (bytes < 1024)
        return tr("%1 byte").arg(bytes);
    // Sizes from 1024 up use powers of 1000: 1500 becomes "1,5 kB", while 1023 stays "1023 byte".
    return QLocale(QLocale::Italian)
        .formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}
