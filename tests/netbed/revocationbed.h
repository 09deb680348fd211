// What the revocation tests share: a fresh HOME whose ~/.vaki trusts the
// test authority of make-revocation-ca.sh, made for the servers' ports, and
// holds the proxies in vaki.ini as the proxy dialog stores them (passwords
// encoded with the installation's key material).
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "tests/support/temphome.h"

struct ProxyEntry
{
    QString host;
    quint16 port = 0;
    QString user;
    QString password; // plain; stored encoded
};

class RevocationBed
{
public:
    RevocationBed();

    // Makes the authority, its CRL, the two signers and their signed files,
    // the signers' distribution points being `points` ("URI:…,URI:…"), and
    // trusts the authority in ~/.vaki/caCertsList. Empty when it worked.
    QString makeAuthority(const QString& points);
    // Writes ~/.vaki/vaki.ini: the reader "Marvok" and the two proxies.
    QString storeProxies(const ProxyEntry& http, const ProxyEntry& ldap);

    QString file(const QString& name) const { return work.filePath(name); }
    QByteArray crl() const;

    TempHome home;
    QTemporaryDir work;
};

// The file's bytes, empty when it cannot be read.
QByteArray fileBytes(const QString& path);
