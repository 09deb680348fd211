// The network bed itself, through the curl command (the peer client): the
// CRL over HTTP only with tinyproxy's user and password, the CRL in LDAP only
// through dante with its user and password, and each server's log naming
// what went through it.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/netbed.h"

namespace {

struct CurlRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CurlRun curl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{"-s", "-S", "--max-time", "10"} + arguments);
    CurlRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray makeCrl(QTemporaryDir& dir)
{
    QProcess script;
    script.start(QStringLiteral(VAKI_REVOCATION_CA_SCRIPT),
                 {dir.path(), QStringLiteral("URI:http://127.0.0.1:1/ca.crl")});
    if (!script.waitForFinished(60000) || script.exitCode() != 0)
        return {};
    QFile crl(dir.filePath("ca.crl"));
    return crl.open(QIODevice::ReadOnly) ? crl.readAll() : QByteArray();
}

} // namespace

class TestNetBed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(ca.isValid());
        crl = makeCrl(ca);
        QVERIFY2(!crl.isEmpty(), "the test authority's CRL was not made");
    }

    void httpThroughTinyproxy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("served");
        QTest::newRow("right password") << QStringLiteral("proxy-pw") << true;
        QTest::newRow("wrong password") << QStringLiteral("other") << false;
    }

    void httpThroughTinyproxy()
    {
        QFETCH(QString, password);
        QFETCH(bool, served);
        netbed::HttpFileServer web;
        QVERIFY2(web.ok(), qPrintable(web.error()));
        QVERIFY(web.put("ca.crl", crl));
        netbed::HttpProxy proxy("vakiuser", "proxy-pw");
        QVERIFY2(proxy.ok(), qPrintable(proxy.error()));

        const QString proxyUrl =
            QStringLiteral("http://vakiuser:%1@127.0.0.1:%2").arg(password).arg(proxy.port());
        const CurlRun run =
            curl({"-o", "-", "-w", "\n%{http_code}", "-x", proxyUrl, web.url("ca.crl")});
        qInfo("curl -x http://vakiuser:***@127.0.0.1:%d %s -> exit %d, %s", proxy.port(),
              qPrintable(web.url("ca.crl")), run.exitCode, run.out.right(3).constData());
        QCOMPARE(run.exitCode, 0);
        const QByteArray webLog = web.log();
        if (served) {
            QCOMPARE(run.out, crl + "\n200");
            QVERIFY2(proxy.log().contains("GET " + web.url("ca.crl").toUtf8()), proxy.log());
            // The server saw the proxy's address, not the client's.
            QVERIFY2(webLog.contains(QByteArray(netbed::kProxySource) + " - - "), webLog);
        } else {
            QVERIFY(!run.out.endsWith("200"));
            QVERIFY2(!webLog.contains("GET /ca.crl"), webLog);
        }
    }

    void ldapThroughDante_data()
    {
        QTest::addColumn<QString>("password"); // empty: no proxy
        QTest::addColumn<int>("curlExit");
        QTest::addColumn<bool>("served");
        QTest::newRow("right password") << QStringLiteral("socks-pw") << 0 << true;
        // 97: the SOCKS server refused the user.
        QTest::newRow("wrong password") << QStringLiteral("other") << 97 << false;
        // 39: the search found nothing: only the proxy's address may read.
        QTest::newRow("no proxy") << QString() << 39 << false;
    }

    void ldapThroughDante()
    {
        QFETCH(QString, password);
        QFETCH(int, curlExit);
        QFETCH(bool, served);
        netbed::LdapServer ldap({{QStringLiteral("VaKi Revoca CA"), crl}});
        QVERIFY2(ldap.ok(), qPrintable(ldap.error()));
        netbed::SocksProxy socks("vakisocks", "socks-pw");
        QVERIFY2(socks.ok(), qPrintable(socks.error()));

        QStringList arguments;
        if (!password.isEmpty())
            arguments << "-x"
                      << QStringLiteral("socks5://%1:%2@127.0.0.1:%3")
                             .arg(socks.user(), password)
                             .arg(socks.port());
        const QString url = ldap.crlUrl("VaKi Revoca CA");
        const CurlRun run = curl(arguments << url);
        qInfo("curl %s %s -> exit %d", password.isEmpty() ? "(no proxy)" : "-x socks5://…",
              qPrintable(url), run.exitCode);
        QCOMPARE(run.exitCode, curlExit);
        // curl writes the attribute as LDIF text, the value in base 64.
        QCOMPARE(run.out.contains("certificateRevocationList;binary:: " + crl.toBase64()), served);
        QCOMPARE(socks.connectedTo(ldap.port()), served);
        QCOMPARE(ldap.log().contains("SRCH base=\"cn=VaKi Revoca CA,dc=vaki,dc=test\""),
                 password.isEmpty() || served);
    }

    // Starting and stopping leaves nothing behind: the port is free again and
    // the system's password file never names the SOCKS user.
    void serversStopCleanly()
    {
        quint16 port = 0;
        QString user;
        {
            netbed::SocksProxy socks("vakisocks", "socks-pw");
            QVERIFY2(socks.ok(), qPrintable(socks.error()));
            port = socks.port();
            user = socks.user();
        }
        QFile passwd("/etc/passwd");
        QVERIFY(passwd.open(QIODevice::ReadOnly));
        QVERIFY(!passwd.readAll().contains("\n" + user.toUtf8() + ":"));
        const CurlRun run =
            curl({"-x", QStringLiteral("socks5://127.0.0.1:%1").arg(port), "http://127.0.0.1:1/"});
        QCOMPARE(run.exitCode, 7); // could not connect to the proxy
    }

private:
    QTemporaryDir ca;
    QByteArray crl;
};

QTEST_GUILESS_MAIN(TestNetBed)
#include "tst_netbed.moc"
