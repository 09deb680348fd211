// The two proxies stored in vaki.ini ([Settings] userProxy, pwdProxy,
// nameProxy, portProxy and the same with "LDAP"), read and decoded in one
// place for the start-up and for the proxy command.
#pragma once

#include <QString>

struct StoredProxy
{
    QString user;
    QString password; // plain: decoded from the stored text
    QString host;
    QString port; // as typed; proxyPort() reads it
};

struct StoredProxies
{
    StoredProxy http;
    StoredProxy ldap;

    // Empties both passwords once they are no longer needed.
    void forgetPasswords();
};

// Reads both proxies of the settings file at `iniPath`. A stored password
// that does not decode throws Exception::PASSWORD_CRYPT_ERROR; an empty one
// stays empty.
StoredProxies readStoredProxies(QString const& iniPath);
