// The main window's "Configurazione Proxy" command.
#include "app/duraruvo.h"

#include "dialogs/ProxyTabDialog.h"
#include "dialogs/errorbox.h"
#include "storedproxies.h"

// Reads both proxies afresh from the settings file into the window's members and hands these to a
// modal dialog. If the reading throws, an error box appears and the dialog does not open.
void duraruvo::ConfigurazioneProxy()
{
    try {
        const StoredProxies stored = readStoredProxies(paths.settingsFile());
        userProxy = stored.http.user;
        pwdProxy = stored.http.password;
        nameProxy = stored.http.host;
        portProxy = stored.http.port;
        userProxyLDAP = stored.ldap.user;
        pwdProxyLDAP = stored.ldap.password;
        nameProxyLDAP = stored.ldap.host;
        portProxyLDAP = stored.ldap.port;

        ProxyTabDialog dialog(this, userProxy, pwdProxy, nameProxy, portProxy, userProxyLDAP,
                              pwdProxyLDAP, nameProxyLDAP, portProxyLDAP, paths);
        dialog.exec();
    } catch (...) {
        showCaughtError(this, tr("Vaki Util"));
    }
    // The plain passwords are needed only while the dialog is open.
    pwdProxy.clear();
    // Both clears stand after the catch, so they also run when an error was shown.
    pwdProxyLDAP.clear();
}
