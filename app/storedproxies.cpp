/*
 * Reads the HTTP and LDAP proxies from the settings file, then decodes their passwords in memory,
 * so a caller gets both proxies ready for use or an exception.
 */
#include "storedproxies.h"

#include <QSettings>

#include "dialogs/exception.h"
#include "dialogs/pwdcrypt.h"

namespace {

void decodePassword(QString& password)
{
    if (password.isEmpty())
        return;
    QString plain;
    if (decryptPwd(password, plain) != 0)
        throw Exception(Exception::PASSWORD_CRYPT_ERROR, QString());
    password = plain;
}

// The suffix picks the proxy: none reads "userProxy", "LDAP" reads "userProxyLDAP". A missing
// entry gives an empty string.
StoredProxy readOne(QSettings& settings, QString const& suffix)
{
    StoredProxy proxy;
    proxy.user = settings.value("userProxy" + suffix, QString()).toString();
    proxy.password = settings.value("pwdProxy" + suffix, QString()).toString();
    proxy.host = settings.value("nameProxy" + suffix, QString()).toString();
    proxy.port = settings.value("portProxy" + suffix, QString()).toString();
    return proxy;
}

} // namespace

void StoredProxies::forgetPasswords()
{
    http.password.clear();
    ldap.password.clear();
}

StoredProxies readStoredProxies(QString const& iniPath)
{
    StoredProxies proxies;
    {
        QSettings settings(iniPath, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Settings"));
        proxies.http = readOne(settings, QString());
        proxies.ldap = readOne(settings, QStringLiteral("LDAP"));
    }
    // Decoded after the settings are closed; if either password fails, neither proxy is returned.
    decodePassword(proxies.http.password);
    decodePassword(proxies.ldap.password);
    return proxies;
}
