/*
 * Reads the description at the top of a trust list file and turns it into the status line shown to
 * the user. The reader fills the header from the leading '#' lines; the status function only looks
 * at that header and the time given. A file that cannot be opened yields an empty header, which
 * reads as the list installed with the program.
 */
#include "signedfiles/trustlistheader.h"

#include <QCoreApplication>
#include <QFile>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("TrustListHeader", text);
}

} // namespace

TrustListHeader readTrustListHeader(const QString& caCertsList)
{
    TrustListHeader header;
    QFile file(caCertsList);
    if (!file.open(QIODevice::ReadOnly))
        return header;
    const struct
    {
        const char* key;
        QString TrustListHeader::*field;
    } keys[] = {{"lista:", &TrustListHeader::scheme},
                {"numero di sequenza:", &TrustListHeader::sequence},
                {"data di emissione:", &TrustListHeader::issued},
                {"prossimo aggiornamento:", &TrustListHeader::nextUpdate}};
    // The header is the comment lines before the first certificate.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith('#'))
            break;
        if (line.contains(QLatin1String("Scritto da vaki-trustlist")))
            header.imported = true;
        const QString body = line.mid(1).trimmed();
        // "# numero di sequenza: 42" gives the body "numero di sequenza: 42", and what follows the
        // key, "42", goes to `sequence`. A repeated key keeps its last value.
        for (const auto& key : keys)
            if (body.startsWith(QLatin1String(key.key)))
                header.*key.field = body.mid(int(qstrlen(key.key))).trimmed();
    }
    // A missing or unreadable date gives an invalid time, and then no warning is shown.
    header.nextUpdateTime = QDateTime::fromString(header.nextUpdate, Qt::ISODate);
    return header;
}

QString trustListStatus(const TrustListHeader& header, const QDateTime& now)
{
    if (!header.imported)
        return tr("Elenco di fiducia: quello installato con il programma, con una sola "
                  "autorità. Importare l'elenco nazionale con vaki-trustlist.");
    // One call with three arguments, so a '%1' inside the scheme's name is not replaced in turn.
    QString text = tr("Elenco di fiducia: %1, numero di sequenza %2, emesso il %3")
                       .arg(header.scheme, header.sequence, header.issued);
    if (header.nextUpdateTime.isValid() && header.nextUpdateTime < now)
        text += tr(" - ATTENZIONE: il prossimo aggiornamento (%1) è già passato, l'elenco "
                   "non è aggiornato")
                    .arg(header.nextUpdate);
    return text;
}
