#include "app/handproxies.h"

#include <QByteArray>

#include <openssl/crypto.h>

#include "app/proxyport.h"
#include "storedproxies.h"
#include "verify/tv.h"

namespace {

using ProxySetter = unsigned int (*)(char*, long, char*, char*);

// Hands one proxy to the verification library; its answer is of no use to
// the callers. Host and user go as UTF-8, the system's 8-bit encoding (as
// for file names), so that no character typed in the proxy dialog is lost;
// the password goes as the very bytes it was decoded to, one per character.
// The plain password's bytes are wiped once handed over.
void handProxy(ProxySetter setter, StoredProxy const& proxy)
{
    QByteArray host = proxy.host.toUtf8();
    QByteArray user = proxy.user.toUtf8();
    QByteArray password = proxy.password.toLatin1();
    setter(host.data(), proxyPort(proxy.port), user.data(), password.data());
    // Nothing to wipe without a password, and no reason to load libcrypto.
    if (!password.isEmpty())
        OPENSSL_cleanse(password.data(), static_cast<size_t>(password.size()));
}

} // namespace

void handStoredProxies(QString const& iniPath)
{
    StoredProxies proxies = readStoredProxies(iniPath);
    handProxy(tvSetHTTPProxy, proxies.http);
    handProxy(tvSetSOCKSProxy, proxies.ldap);
    proxies.forgetPasswords();
}
