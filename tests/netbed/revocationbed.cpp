#include "revocationbed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include "dialogs/pwdcrypt.h"
#include "paths/globals.h"

// The installation vakifirma reads (its key material for the stored
// passwords): what the tests encode must decode there.
QString vakiDataDir()
{
    return QStringLiteral(VAKI_DATA_DIR);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

RevocationBed::RevocationBed()
{
    QDir().mkpath(home.vakiFolder());
}

QString RevocationBed::makeAuthority(const QString& points)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(VAKI_REVOCATION_CA_SCRIPT), {work.path(), points});
    if (!script.waitForFinished(60000) || script.exitCode() != 0)
        return "make-revocation-ca.sh failed: " + QString::fromLocal8Bit(script.readAll());
    QFile::remove(home.vakiFolder() + "/caCertsList");
    if (!QFile::copy(file("ca.pem"), home.vakiFolder() + "/caCertsList"))
        return "cannot trust the test authority";
    return QString();
}

QByteArray RevocationBed::crl() const
{
    return fileBytes(file("ca.crl"));
}

QString RevocationBed::storeProxies(const ProxyEntry& http, const ProxyEntry& ldap)
{
    QSettings settings(home.vakiFolder() + "/vaki.ini", QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Settings"));
    settings.setValue("reader", "Marvok");
    const struct
    {
        const ProxyEntry& entry;
        const char* suffix;
    } proxies[] = {{http, ""}, {ldap, "LDAP"}};
    for (const auto& proxy : proxies) {
        const QString suffix = QLatin1String(proxy.suffix);
        // As the proxy dialog stores them: the port as typed, the password in
        // its stored form, an empty one as the empty text.
        QString stored;
        if (!proxy.entry.password.isEmpty() && cryptPwd(proxy.entry.password, stored) != 0)
            return "cryptPwd failed";
        settings.setValue("nameProxy" + suffix, proxy.entry.host);
        settings.setValue("portProxy" + suffix,
                          proxy.entry.port != 0 ? QString::number(proxy.entry.port) : QString());
        settings.setValue("userProxy" + suffix, proxy.entry.user);
        settings.setValue("pwdProxy" + suffix, stored);
    }
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError ? QString() : "vaki.ini not written";
}
