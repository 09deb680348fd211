// Which trusted list the installation's caCertsList came from, as its
// header says, for the window's status line.
#pragma once

#include <QDateTime>
#include <QString>

struct TrustListHeader
{
    bool imported = false; // written from a trusted list (else the shipped file)
    QString scheme, sequence, issued, nextUpdate;
    QDateTime nextUpdateTime; // invalid when it cannot be read
};

TrustListHeader readTrustListHeader(const QString& caCertsList);

// "Elenco di fiducia: ..." with a warning when the list is out of date or is
// the shipped one-authority file.
QString trustListStatus(const TrustListHeader& header, const QDateTime& now);
