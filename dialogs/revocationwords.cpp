/*
 * Turns the result of a certificate's revocation check into one Italian phrase, chosen by status
 * and then by which details are filled in. Times arrive as UTC text and pass through localTimeOf
 * on their way into the phrase.
 */
#include "dialogs/revocationwords.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

QString localTimeOf(const std::string& utc)
{
    const QString text = QString::fromStdString(utc);
    QDateTime when = QDateTime::fromString(QString(text).remove(QStringLiteral(" UTC")),
                                           QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    // Text that does not parse, an empty string included, comes back exactly as given, so the
    // phrase still shows it.
    if (!when.isValid())
        return text;
    // Parsing yields a local time; this keeps the clock reading but marks it as UTC, without which
    // toLocalTime would shift nothing. Where local time is two hours ahead, 10:00:00 becomes
    // 12:00:00.
    when.setTimeZone(QTimeZone::utc());
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

QString revocationWords(const trevel::RevocationResult& result)
{
    using trevel::RevocationStatus;
    switch (result.status) {
    case RevocationStatus::Good:
        // Both values go into one arg call, so a "%2" inside the source text stays as it is.
        return QCoreApplication::translate("RevocationWords", "non revocato (%1, aggiornata al %2)")
            .arg(QString::fromStdString(result.source), localTimeOf(result.updated));
    case RevocationStatus::Revoked:
        // Tested before the reason, since a suspension also arrives with status Revoked.
        if (result.onHold)
            return QCoreApplication::translate("RevocationWords", "SOSPESO il %1 (%2)")
                .arg(localTimeOf(result.revokedAt), QString::fromStdString(result.reason));
        if (result.reason.empty())
            return QCoreApplication::translate("RevocationWords", "REVOCATO il %1")
                .arg(localTimeOf(result.revokedAt));
        return QCoreApplication::translate("RevocationWords", "REVOCATO il %1 (%2)")
            .arg(localTimeOf(result.revokedAt), QString::fromStdString(result.reason));
    case RevocationStatus::NotCheckable:
        if (result.detail.empty())
            return QCoreApplication::translate(
                "RevocationWords", "non controllato: lo stato di revoca non è stato ottenuto");
        return QCoreApplication::translate("RevocationWords", "non controllato: %1")
            .arg(QString::fromStdString(result.detail));
    case RevocationStatus::NotChecked:
        break;
    }
    // Reached by NotChecked and by any value the switch does not name; an empty detail is worded
    // as the check being turned off.
    if (!result.detail.empty())
        return QCoreApplication::translate("RevocationWords", "non controllato (%1)")
            .arg(QString::fromStdString(result.detail));
    return QCoreApplication::translate("RevocationWords",
                                       "non controllato (controllo disattivato)");
}
