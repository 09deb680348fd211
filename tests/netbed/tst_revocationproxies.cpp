// vakifirma verify learns revocation through the proxies the user stored in
// ~/.vaki/vaki.ini, as the program does: the CRL over HTTP through tinyproxy
// (user and password), the CRL in LDAP through dante's SOCKS5 server (user
// and password), each proxy's own log showing the request. A wrong proxy
// password, or no proxy in front of the LDAP server, leaves the status
// unknown: "not checkable" (its own exit status), never valid.
#include <QtTest>

#include "revocationbed.h"
#include "tests/support/netbed.h"
#include "vakifirmarun.h"

namespace {

// vakifirma's exit statuses that these cases reach.
constexpr int kExitValid = 0;
constexpr int kExitInvalid = 1;
constexpr int kExitRevocationUnknown = 11;

// The proxies are started with these credentials. A WrongPassword row changes only the password
// written to vaki.ini, so the refusal comes from the proxy itself.
constexpr char kHttpUser[] = "vakiuser";
constexpr char kHttpPassword[] = "proxy-pw";
constexpr char kSocksUser[] = "vakisocks";
constexpr char kSocksPassword[] = "socks-pw";
// This name goes both into the LDAP URL of the certificates and into the entry the LDAP server
// holds, so the two must stay the same for the CRL to be found.
constexpr char kAuthority[] = "VaKi Revoca CA";

enum class Source { Http, Ldap };
// None takes away the SOCKS entry alone; the HTTP proxy stays stored with its right password.
enum class Proxy { Right, WrongPassword, None };

} // namespace

// A QVariant carries the two enums from addColumn to QFETCH. The macro specializes a Qt template,
// so it stands outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Proxy)

class TestRevocationProxies : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a stored proxy state with a signed file and names the exit status and a piece
    // of the "Revoca:" line to expect. With a wrong password the good and the revoked file must
    // end alike, at 11, because nothing about either certificate could be learnt.
    void verifyThroughStoredProxy_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<Proxy>("proxy");
        QTest::addColumn<QString>("signedFile");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("revocationLine");

        QTest::newRow("HTTP, revoked") << Source::Http << Proxy::Right << "revoked.p7m"
                                       << kExitInvalid << "Revoca: REVOCATO il ";
        // The certificate is revoked here too, but only after the signing time, so the expected
        // status is 0 and the words must say why.
        QTest::newRow("HTTP, revoked after the signing")
            << Source::Http << Proxy::Right << "later.p7m" << kExitValid
            << "la firma è anteriore alla revoca e resta valida";
        QTest::newRow("HTTP, not revoked") << Source::Http << Proxy::Right << "good.p7m"
                                           << kExitValid << "Revoca: non revocato (CRL http://";
        QTest::newRow("HTTP, wrong proxy password, not revoked")
            << Source::Http << Proxy::WrongPassword << "good.p7m" << kExitRevocationUnknown
            << "Revoca: non verificabile";
        QTest::newRow("HTTP, wrong proxy password, revoked")
            << Source::Http << Proxy::WrongPassword << "revoked.p7m" << kExitRevocationUnknown
            << "Revoca: non verificabile";
        QTest::newRow("LDAP, revoked") << Source::Ldap << Proxy::Right << "revoked.p7m"
                                       << kExitInvalid << "Revoca: REVOCATO il ";
        QTest::newRow("LDAP, not revoked") << Source::Ldap << Proxy::Right << "good.p7m"
                                           << kExitValid << "Revoca: non revocato (CRL ldap://";
        QTest::newRow("LDAP, wrong proxy password")
            << Source::Ldap << Proxy::WrongPassword << "good.p7m" << kExitRevocationUnknown
            << "Revoca: non verificabile";
        // The LDAP server gives its entries to the proxy's address only.
        QTest::newRow("LDAP, no proxy stored")
            << Source::Ldap << Proxy::None << "good.p7m" << kExitRevocationUnknown
            << "Revoca: non verificabile";
    }

    // Builds the authority, servers and proxies afresh for each row, runs vakifirma once, then
    // checks its answer first and the logs of the servers second. The logs matter because a right
    // answer could also have come by a direct connection.
    void verifyThroughStoredProxy()
    {
        QFETCH(Source, source);
        QFETCH(Proxy, proxy);
        QFETCH(QString, signedFile);
        QFETCH(int, exitCode);
        QFETCH(QString, revocationLine);

        RevocationBed bed;
        netbed::HttpFileServer web;
        QVERIFY2(web.ok(), qPrintable(web.error()));
        // The port is chosen before the server exists: the certificates must carry the URL, and
        // the server can start only once the CRL made with them is there to be served.
        const quint16 ldapPort = netbed::freeLoopbackPort();
        const QString crlUrl =
            source == Source::Http ? web.url("ca.crl") : netbed::ldapCrlUrl(ldapPort, kAuthority);
        const QString made = bed.makeAuthority("URI:" + crlUrl);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        // The web server gets the CRL in the LDAP rows as well, although their certificates do not
        // point to it.
        QVERIFY(web.put("ca.crl", bed.crl()));

        netbed::HttpProxy httpProxy(kHttpUser, kHttpPassword);
        QVERIFY2(httpProxy.ok(), qPrintable(httpProxy.error()));
        netbed::SocksProxy socksProxy(kSocksUser, kSocksPassword);
        QVERIFY2(socksProxy.ok(), qPrintable(socksProxy.error()));
        netbed::LdapServer ldap({{kAuthority, bed.crl()}}, ldapPort);
        QVERIFY2(ldap.ok(), qPrintable(ldap.error()));

        const QString wrong = QStringLiteral("not-the-password");
        // The constant is wrapped in QString so that both arms of the conditional have one type.
        ProxyEntry http{"127.0.0.1", httpProxy.port(), kHttpUser,
                        proxy == Proxy::WrongPassword ? wrong : QString(kHttpPassword)};
        ProxyEntry socks{"127.0.0.1", socksProxy.port(), socksProxy.user(),
                         proxy == Proxy::WrongPassword ? wrong : QString(kSocksPassword)};
        // A default ProxyEntry stands for "no proxy stored". Only the LDAP row uses it, so the
        // HTTP entry needs no such case.
        if (proxy == Proxy::None)
            socks = ProxyEntry();
        const QString stored = bed.storeProxies(http, socks);
        QVERIFY2(stored.isEmpty(), qPrintable(stored));

        const VakifirmaRun run =
            runVakifirma({"verify", "--ca-dir", bed.home.vakiFolder(), bed.file(signedFile)},
                         QByteArray(), QProcessEnvironment::systemEnvironment(), 60000);
        QVERIFY2(run.finished, describe(run));
        for (const QByteArray& line : run.out.split('\n'))
            if (line.contains("Revoca:"))
                qInfo("exit %d, %s", run.exitCode, line.trimmed().constData());
        QVERIFY2(run.exitCode == exitCode, describe(run));
        // The output is bytes and some expected words hold an accented letter, hence the
        // comparison in UTF-8.
        QVERIFY2(run.out.contains(revocationLine.toUtf8()), describe(run));

        // Each request went through its proxy, or, refused there, nowhere.
        const bool reached = proxy == Proxy::Right;
        // The proxy logs the GET even when it refuses the password, so that line is expected in
        // every HTTP row. The web server's log tells the rest: a line from the proxy's address
        // when the password was right, and no GET of the CRL at all when it was wrong.
        if (source == Source::Http) {
            QVERIFY2(httpProxy.log().contains("GET " + crlUrl.toUtf8()), httpProxy.log());
            QCOMPARE(web.log().contains(QByteArray(netbed::kProxySource) + " - - "), reached);
            QVERIFY2(reached || !web.log().contains("GET /ca.crl"), web.log());
            QVERIFY(!socksProxy.connectedTo(web.port()));
        } else {
            // With a wrong password or no stored proxy the SOCKS server must not have connected to
            // the LDAP port. The HTTP proxy must have seen no request in either case.
            QCOMPARE(socksProxy.connectedTo(ldapPort), reached);
            QVERIFY2(!httpProxy.log().contains("Request ("), httpProxy.log());
        }
    }
};

QTEST_GUILESS_MAIN(TestRevocationProxies)
#include "tst_revocationproxies.moc"
