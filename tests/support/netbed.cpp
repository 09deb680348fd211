#include "netbed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <QDate>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netbed {

namespace {

// Limits a single wait, not a whole start: start() may spend it once on launching the program and
// again on the port, up to 16 seconds. The helper commands (openssl, useradd, slapadd and so on)
// wait up to the same limit.
constexpr int kStartMillis = 8000;
// Spent at most twice per server, once after the polite stop and once after the kill.
constexpr int kStopMillis = 3000;

// Owns one TCP descriptor and closes it at the end of the scope, so the early returns of its users
// leak nothing. A failed socket() leaves a negative value, which callers check through get().
class Socket
{
public:
    // Close-on-exec keeps the descriptor out of the server processes started later; an inherited
    // copy would hold the port after this side had closed it.
    Socket() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, the second time perhaps hitting a descriptor
    // opened in between.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// Port and address go in network byte order, as the socket calls expect. Port 0 lets the kernel
// choose a free one at bind time.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Tells whether somebody listens on the port by really connecting; the connection is dropped again
// on return. The server under test therefore sees one short connection without any data before the
// test's own.
bool accepts(quint16 port)
{
    const Socket socket;
    const sockaddr_in address = loopback(port);
    return socket.get() >= 0 && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                                          sizeof address) == 0;
}

// A file that cannot be opened reads as empty, so a log not yet written looks like one without
// entries.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Binds to port 0 and asks the kernel which number it gave. The socket is closed on return, which
// releases the port for the server that is to open it. 0 means that one of the steps failed;
// LoopbackServer reports that as an error.
quint16 freeLoopbackPort()
{
    const Socket socket;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (socket.get() < 0 ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Listens but never calls accept(): the kernel completes the handshake by itself, so a client
// connects and then waits for an answer that does not come. port_ is set only when every step
// worked.
SilentListener::SilentListener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 16) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

bool SilentListener::connectionWaiting() const
{
    // The zero timeout makes this a look, not a wait. As the connection stays in the queue, asking
    // again gives the same answer.
    pollfd listening{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&listening, 1, 0) == 1 && (listening.revents & POLLIN) != 0;
}

SilentListener::~SilentListener()
{
    if (fd >= 0)
        ::close(fd);
}

// Port 0 asks for a free one; any other value is used as given, which lets a test fix the address
// before the server exists.
LoopbackServer::LoopbackServer(quint16 port) : port_(port != 0 ? port : freeLoopbackPort())
{
    if (!dir.isValid())
        fail("no temporary folder");
    else if (port_ == 0)
        fail("no free port on 127.0.0.1");
    // The default log, which the proxies name in their configuration. Servers that log to their
    // output point logFile at console.log instead.
    logFile = path("server.log");
}

LoopbackServer::~LoopbackServer()
{
    // No process exists when a step before start() failed.
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // Asks first, so that the server can shut down in order, and kills only if it has not ended in
    // time. The second wait collects the killed process before the QProcess goes away.
    process->terminate();
    if (!process->waitForFinished(kStopMillis)) {
        process->kill();
        process->waitForFinished(kStopMillis);
    }
}

QByteArray LoopbackServer::log() const
{
    return readAll(logFile);
}

bool LoopbackServer::writeFile(const QString& name, const QByteArray& content)
{
    const QString target = path(name);
    // The name may contain folders, such as "www/a.crl"; they are made here. A short write counts
    // as failure.
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

void LoopbackServer::start(const QString& program, const QStringList& arguments)
{
    if (!ok())
        return;
    process = std::make_unique<QProcess>();
    // Whatever the server prints goes to a file of its own, never to a pipe
    // nobody reads (a full pipe would stop the server).
    process->setStandardOutputFile(path("console.log"));
    // Appending lets both streams share one file: opening it for stderr does not cut off what
    // stdout wrote.
    process->setStandardErrorFile(path("console.log"), QIODevice::Append);
    process->start(program, arguments);
    if (!process->waitForStarted(kStartMillis)) {
        fail(program + " did not start: " + process->errorString());
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartMillis) {
        // A launched process is not yet a listening one, so the port itself is probed, with a
        // pause of 10 ms between attempts. Returning here is the successful end of start().
        if (accepts(port_))
            return;
        if (process->state() == QProcess::NotRunning) {
            fail(program +
                 " ended at once: " + QString::fromLocal8Bit(readAll(path("console.log"))));
            return;
        }
        QThread::msleep(10);
    }
    fail(program + " did not open port " + QString::number(port_));
}

HttpFileServer::HttpFileServer()
{
    // Python's server prints its request lines to stderr, which start() sends to console.log; -u
    // below keeps them from waiting in a buffer.
    logFile = path("console.log");
    // Must exist before the start, as it is the root that is served; url("a.crl") stands for
    // www/a.crl.
    QDir().mkpath(path("www"));
    start(QStringLiteral("/usr/bin/python3"),
          {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", path("www"),
           QString::number(port())});
}

QString HttpFileServer::url(const QString& name) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(name);
}

HttpProxy::HttpProxy(const QString& user, const QString& password)
{
    const QString config = QStringLiteral("Port %1\n"
                                          "Listen 127.0.0.1\n"
                                          "Bind %2\n"
                                          "Timeout 30\n"
                                          "LogFile \"%3\"\n"
                                          "LogLevel Connect\n"
                                          "MaxClients 20\n"
                                          "BasicAuth %4 %5\n"
                                          "Allow 127.0.0.1\n")
                               .arg(port())
                               .arg(QLatin1String(kProxySource), logFile, user, password);
    if (!writeFile("tinyproxy.conf", config.toUtf8()))
        fail("cannot write tinyproxy.conf");
    // -d keeps tinyproxy in the foreground; as a daemon it would leave the process that the
    // destructor stops.
    start(QStringLiteral("tinyproxy"), {"-d", "-c", path("tinyproxy.conf")});
}

namespace {

// A system file with one more line, the copy readable by its owner only.
QByteArray withLine(const QString& systemFile, const QByteArray& line)
{
    QByteArray content = readAll(systemFile);
    // Without this, a file lacking its final newline would have the new entry glued to its last
    // line.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    return content + line + '\n';
}

// Hashes the password as the shadow file wants it. It goes in through stdin and so stays out of
// the process list. If openssl cannot run, its output is empty, and the caller treats an empty
// hash as failure.
QByteArray sha512Crypt(const QString& password)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"passwd", "-6", "-stdin"});
    openssl.write(password.toUtf8() + '\n');
    openssl.closeWriteChannel();
    openssl.waitForFinished(kStartMillis);
    return openssl.exitCode() == 0 ? openssl.readAllStandardOutput().trimmed() : QByteArray();
}

} // namespace

namespace {

// Runs a command of the system's and tells whether it succeeded.
bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    // Ends the input, so that a command reading stdin up to its end, such as chpasswd, can finish.
    process.closeWriteChannel();
    return process.waitForFinished(kStartMillis) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Finds out by trying: unshare runs the harmless command "true" in a new mount namespace, which
// fails where the rights are missing. A non-empty variable forces the fallback with a real
// account.
bool mountNamespaceWorks()
{
    return qEnvironmentVariableIsEmpty("VAKI_NETBED_NO_NAMESPACE") &&
           run(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "true"});
}

// Accounts of this fallback left by a run that was killed before its
// destructor (a ctest time-out): "<user><pid>" whose process is gone.
void removeStaleAccounts(const QString& user)
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return;
    // For the user "vaki" the line "vaki4321:x:..." matches and gives the process number 4321,
    // while plain "vaki:" does not. Escaping keeps special characters in the name literal.
    const QRegularExpression ours(
        QStringLiteral("^%1(\\d+):").arg(QRegularExpression::escape(user)));
    for (const QByteArray& line : passwd.readAll().split('\n')) {
        const QRegularExpressionMatch match = ours.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        const pid_t pid = static_cast<pid_t>(match.captured(1).toLongLong());
        // Signal 0 sends nothing and only checks the process. ESRCH alone proves it gone; a
        // refusal for lack of rights means it still runs, and its account stays.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            run(QStringLiteral("userdel"), {user + match.captured(1)});
    }
}

} // namespace

// The proxy checks passwords against the system's accounts, so the user has to exist there. Where
// mount namespaces work, changed copies of passwd and shadow are laid over the real ones for the
// proxy alone; otherwise a real account is made and removed by the destructor.
SocksProxy::SocksProxy(const QString& user, const QString& password) : account(user)
{
    const bool privateFiles = mountNamespaceWorks();
    if (privateFiles) {
        const QByteArray hash = sha512Crypt(password);
        if (hash.isEmpty())
            fail("openssl passwd gave no hash");
        const QByteArray name = account.toUtf8();
        if (!writeFile("passwd", withLine("/etc/passwd", name + ":x:64999:65534::/nonexistent:"
                                                                "/usr/sbin/nologin")) ||
            !writeFile("shadow",
                       withLine("/etc/shadow", name + ":" + hash + ":19000:0:99999:7:::")))
            fail("cannot write the password files");
        QFile::setPermissions(path("shadow"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        // One account per process: tests running side by side never share
        // one, and each removes its own. Its password is the test's, so one
        // left by a killed run is removed at the next start, and it expires
        // by itself the day after tomorrow in any case.
        removeStaleAccounts(user);
        // With user "vaki" and process 4321 the account is "vaki4321". Clients must log in with
        // this name, and connectedTo() searches for it.
        account = user + QString::number(QCoreApplication::applicationPid());
        const QString expiry =
            QDate::currentDate().addDays(2).toString(QStringLiteral("yyyy-MM-dd"));
        accountMade = run(QStringLiteral("useradd"),
                          {"--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                           "/usr/sbin/nologin", "--expiredate", expiry, account});
        // accountMade stays true when only chpasswd fails, so the destructor still removes the
        // account.
        if (!accountMade ||
            !run(QStringLiteral("chpasswd"), {}, (account + ":" + password + "\n").toUtf8()))
            fail("cannot make the system account " + account);
    }

    const QString config = QStringLiteral("logoutput: %1\n"
                                          "internal: 127.0.0.1 port = %2\n"
                                          "external: %3\n"
                                          "clientmethod: none\n"
                                          "socksmethod: username\n"
                                          "user.privileged: root\n"
                                          "user.unprivileged: nobody\n"
                                          "client pass {\n"
                                          "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                          "  log: connect error\n"
                                          "}\n"
                                          "socks pass {\n"
                                          "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                          "  command: connect\n"
                                          "  log: connect error\n"
                                          "}\n")
                               .arg(logFile)
                               .arg(port())
                               .arg(QLatin1String(kProxySource));
    if (!writeFile("sockd.conf", config.toUtf8()))
        fail("cannot write sockd.conf");
    if (!privateFiles) {
        start(QStringLiteral("danted"), {"-f", path("sockd.conf"), "-p", path("sockd.pid")});
        return;
    }
    // exec: the process the fixture stops is sockd itself.
    const QString script =
        QStringLiteral("mount --bind '%1' /etc/passwd && mount --bind '%2' /etc/shadow && "
                       "exec danted -f '%3' -p '%4'")
            .arg(path("passwd"), path("shadow"), path("sockd.conf"), path("sockd.pid"));
    // Private propagation keeps the bind mounts from showing outside this namespace. unshare
    // replaces itself with sh, which replaces itself with danted, so the process number stays the
    // one QProcess knows.
    start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "sh", "-c", script});
}

SocksProxy::~SocksProxy()
{
    if (accountMade)
        run(QStringLiteral("userdel"), {account});
}

// Looks for one log line that has the connect entry, this account and the target together. Ending
// on the whole address and port matters: for port 80 the line must end in " 127.0.0.1.80", so one
// ending in " 127.0.0.1.8080" does not count.
bool SocksProxy::connectedTo(quint16 target) const
{
    const QByteArray needle = "username%" + account.toUtf8() + "@";
    const QByteArray destination = " 127.0.0.1." + QByteArray::number(target);
    for (const QByteArray& line : log().split('\n'))
        if (line.contains("tcp/connect") && line.contains(needle) && line.endsWith(destination))
            return true;
    return false;
}

// Loads the CRLs into the database with slapadd first and starts slapd on it afterwards.
LdapServer::LdapServer(const QList<Crl>& crls, quint16 chosenPort) : LoopbackServer(chosenPort)
{
    const QString config = QStringLiteral("include /etc/ldap/schema/core.schema\n"
                                          "modulepath /usr/lib/ldap\n"
                                          "moduleload back_mdb\n"
                                          "pidfile %1\n"
                                          "database mdb\n"
                                          "maxsize 10485760\n"
                                          "suffix \"dc=vaki,dc=test\"\n"
                                          "rootdn \"cn=admin,dc=vaki,dc=test\"\n"
                                          "directory %2\n"
                                          "access to * by peername.ip=%3 read by * none\n")
                               .arg(path("slapd.pid"), path("db"), QLatin1String(kProxySource));
    // The suffix entry comes first because the CRL entries lie beneath it.
    QByteArray ldif = "dn: dc=vaki,dc=test\nobjectClass: dcObject\nobjectClass: organization\n"
                      "o: vaki\ndc: vaki\n";
    // The leading newline leaves the blank line that separates LDIF entries, and the double colon
    // marks the value as base64, needed for binary DER.
    for (const Crl& crl : crls)
        ldif +=
            "\ndn: cn=" + crl.commonName.toUtf8() +
            ",dc=vaki,dc=test\nobjectClass: cRLDistributionPoint\ncn: " + crl.commonName.toUtf8() +
            "\ncertificateRevocationList;binary:: " + crl.der.toBase64() + "\n";
    // slapadd and slapd expect the database folder to exist already.
    QDir().mkpath(path("db"));
    if (!writeFile("slapd.conf", config.toUtf8()) || !writeFile("data.ldif", ldif))
        fail("cannot write the slapd configuration");
    if (!ok())
        return;

    QProcess slapadd;
    slapadd.setProcessChannelMode(QProcess::MergedChannels);
    slapadd.start(QStringLiteral("slapadd"), {"-f", path("slapd.conf"), "-l", path("data.ldif")});
    if (!slapadd.waitForFinished(kStartMillis) || slapadd.exitCode() != 0) {
        fail("slapadd failed: " + QString::fromLocal8Bit(slapadd.readAll()));
        return;
    }
    logFile = path("console.log");
    // -d 256: in the foreground, logging every operation (stats) to stderr.
    start(QStringLiteral("slapd"), {"-d", "256", "-f", path("slapd.conf"), "-h",
                                    QStringLiteral("ldap://127.0.0.1:%1/").arg(port())});
}

QString ldapCrlUrl(quint16 port, const QString& commonName)
{
    // Commas too are %-encoded: the URL goes into a certificate's
    // distribution points through openssl's configuration, where a comma
    // would end it.
    const QByteArray dn = QUrl::toPercentEncoding("cn=" + commonName + ",dc=vaki,dc=test", "=");
    // For "ca 1" the name becomes "cn=ca%201%2Cdc=vaki%2Cdc=test". It is inserted last, since a
    // later arg() would take its "%20" or "%2C" for a place marker.
    return QStringLiteral("ldap://127.0.0.1:%1/%2?certificateRevocationList;binary")
        .arg(port)
        .arg(QString::fromLatin1(dn));
}

} // namespace netbed
