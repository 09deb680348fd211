// Debian's network servers for the tests that fetch revocation data: a plain
// HTTP server for CRL files, tinyproxy demanding a user and password, dante's
// SOCKS5 server with username authentication, and slapd holding CRLs. Each is
// the test's own process on a free port of 127.0.0.1, with its configuration
// and log in a temporary folder, stopped when the object goes.
//
// The proxies open their onward connections from 127.0.0.2, and the LDAP
// server gives its entries only to that address: a request that reaches the
// LDAP server without the SOCKS proxy finds nothing, and the HTTP server's
// log shows from which address each request came.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace netbed {

// The address the proxies connect onwards from.
inline constexpr char kProxySource[] = "127.0.0.2";

// A port of 127.0.0.1 that nothing listens on now.
quint16 freeLoopbackPort();

// ldap://127.0.0.1:port/cn=<name>,dc=vaki,dc=test?certificateRevocationList;binary,
// where LdapServer keeps the CRL of that name.
QString ldapCrlUrl(quint16 port, const QString& commonName);

// A port of 127.0.0.1 that takes connections (the kernel completes them)
// and never answers a byte: a server that hangs.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    quint16 port() const { return port_; } // 0 when it could not listen
    // Whether a client's connection waits in the queue, never accepted.
    bool connectionWaiting() const;

private:
    int fd = -1;
    quint16 port_ = 0;
};

// One server process; started by the constructor of each kind below, so that
// ok() and error() tell at once whether it answers.
class LoopbackServer
{
public:
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    quint16 port() const { return port_; }
    QString folder() const { return dir.path(); }
    // What the server wrote to its log so far.
    QByteArray log() const;

protected:
    // `port`: one chosen beforehand (freeLoopbackPort()), or 0 for any.
    explicit LoopbackServer(quint16 port = 0);
    // Starts `program` and waits (up to a few seconds) until the port takes
    // connections or the process ends.
    void start(const QString& program, const QStringList& arguments);
    void fail(const QString& why) { error_ = why; }
    QString path(const QString& name) const { return dir.filePath(name); }
    bool writeFile(const QString& name, const QByteArray& content);
    // The file the server logs to; its own standard output and error when
    // it keeps no log file.
    QString logFile;

private:
    QTemporaryDir dir;
    quint16 port_ = 0;
    QString error_;
    std::unique_ptr<QProcess> process;
};

// python3's http.server, serving the files of folder() (put them there with
// put()). Its log names the client address of each request.
class HttpFileServer : public LoopbackServer
{
public:
    HttpFileServer();
    bool put(const QString& name, const QByteArray& content)
    {
        return writeFile("www/" + name, content);
    }
    QString url(const QString& name) const;
};

// tinyproxy with BasicAuth `user`/`password`; its log holds one
// "Request (file descriptor N): GET <url>" line per request it read.
class HttpProxy : public LoopbackServer
{
public:
    HttpProxy(const QString& user, const QString& password);
};

// dante's sockd, SOCKS5 with username authentication only. Dante checks the
// name and password in the system's password database: it runs in a mount
// namespace of its own where copies of /etc/passwd and /etc/shadow that add
// the user are mounted over the real ones, which are never changed. Where
// no mount namespace can be made (a container without the privilege, or
// VAKI_NETBED_NO_NAMESPACE set), the user is a system account of this
// process's own name (`user` and the process id), made with useradd and
// removed with userdel when the object goes. Its log holds one
// "tcp/connect [: username%<user>@… -> … <address>.<port>" line per
// connection made for a client.
class SocksProxy : public LoopbackServer
{
public:
    SocksProxy(const QString& user, const QString& password);
    ~SocksProxy() override;
    // The name the proxy knows the user by: the one given, or the system
    // account's.
    QString user() const { return account; }
    // Whether the log shows a connection for user() to 127.0.0.1:`port`.
    bool connectedTo(quint16 port) const;

private:
    QString account;
    bool accountMade = false;
};

// slapd on a temporary configuration and database (core schema), suffix
// dc=vaki,dc=test, one cRLDistributionPoint entry per CRL; readable only
// from kProxySource. Its log (the "stats" level) holds each search.
class LdapServer : public LoopbackServer
{
public:
    struct Crl
    {
        QString commonName; // the entry's cn
        QByteArray der;
    };
    // `port`: when the URLs had to be known before the CRLs were made (they
    // name them), the one chosen then.
    explicit LdapServer(const QList<Crl>& crls, quint16 chosenPort = 0);
    QString crlUrl(const QString& commonName) const { return ldapCrlUrl(port(), commonName); }
};

} // namespace netbed
