// The revocation check against real servers on 127.0.0.1: CRLs served by
// python3's http.server, OCSP answered by `openssl ocsp` (behind a loopback
// front, loopbackocsp.py), a listener that never answers; what it means for a signature
// (verifySignedFile) and what vakifirma verify prints and exits with; and the openssl command
// beside it on the same certificates.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/x509.h>

#include "revocationbed.h"
#include "signing/verification.h"
#include "tests/support/temphome.h"
#include "trevel.h"
#include "trevel_revocation.h"
#include "vakifirmarun.h"

using trevel::RevocationStatus;

// QTest::addColumn and QFETCH carry their values through Qt's meta-type system, which has to be
// told of types that are not its own. The declarations stand at global scope because the macro
// specialises a Qt template, so they cannot move into the namespace below.
Q_DECLARE_METATYPE(RevocationStatus)
Q_DECLARE_METATYPE(kv::sign::SignerVerdict)
Q_DECLARE_METATYPE(kv::sign::Verdict)

namespace {

// Of type std::time_t on purpose: a row's expression such as `-2 * day` then has the type of its
// std::time_t column, which Qt Test compares with what is streamed into it.
constexpr std::time_t day = 24 * 3600;
const char* const python = "/usr/bin/python3";

// "yymmddhhmmssZ", as openssl's index.txt holds times.
QByteArray indexTime(std::time_t when)
{
    // gmtime_r and not localtime_r, since the trailing Z says UTC. 2 January 2030, 03:04:05 UTC
    // becomes "300102030405Z", with a year of two digits.
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &parts);
    return text;
}

// Nobody but the user may look into the folder.
bool ownerOnly(const QString& path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Existence is asked first: a path that is not there has no permission bits to show, so the
    // mask test alone would pass for it.
    return QFileInfo::exists(path) && (QFile::permissions(path) & others) == 0;
}

// Counts the request lines of http.server, which look like "GET /cache.crl HTTP/1.1" in quotes.
// The quote before and the space after pin the whole path, so "/cache.crl" does not count
// "/cache.crl2". The count runs over the log it is given, so a caller that wants one step's
// requests must cut off the earlier part first.
int countOf(const QByteArray& log, const QByteArray& request)
{
    return log.count("\"GET " + request + " ");
}

} // namespace

// Qt Test runs initTestCase() once, then init() before each test function and each data row, and
// the slots in the order declared. The rows share the folder, the servers and the library's
// process-wide settings (checking on or off, time-out, cache folder), so a test that changes a
// setting has to put it back or leave that to init(). Serial numbers are kept apart by range, test
// by test; only those from 0x2001 on must agree with the responders' index.
class TestRevocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void crlOutcomes_data();
    void crlOutcomes();
    void crlKeptUntilNextUpdateThenRefreshed();
    void cacheFolderMadeWithItsParents();
    void wordsOfTheStatus();
    void crlOverLdap();
    void ocspOutcomes_data();
    void ocspOutcomes();
    void timeOutEndsTheWait();
    void fewRequestsPerCertificate();
    void signingTimeAgainstRevocation_data();
    void signingTimeAgainstRevocation();
    void counterSignerChecked();
    void authorityCertificateChecked_data();
    void authorityCertificateChecked();
    void vakifirmaVerify_data();
    void vakifirmaVerify();
    void opensslAgrees();

private:
    // The folder http serves: a file written here is published at once under crlUrl() of the same
    // name, and one not written is a 404.
    QString www(const QString& name) const { return root.filePath("www/" + name); }
    // Usable only after http has started, because until then its port is 0.
    QString crlUrl(const QString& name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(http.port()).arg(name);
    }
    QString ocspUrl(const ServerProcess& responder) const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(responder.port());
    }
    // Hidden files are listed too, so a leftover temporary with a leading dot would raise the
    // count. A cache folder that does not exist gives an empty list, which is what the rows
    // expecting 0 rely on.
    QStringList cachedCrls() const
    {
        return QDir(trustFolder + "/crl").entryList(QDir::Files | QDir::Hidden);
    }
    // Hands over the issuer, so looking it up in the trust list plays no part here;
    // authorityCertificateChecked() passes a null issuer for that case.
    trevel::RevocationResult check(const KeyAndCert& cert)
    {
        return trevel::checkRevocation(cert.cert.get(), authority.cert.get());
    }
    bool startResponder(ServerProcess& responder, const KeyAndCert& signer, const QString& name);
    // A certificate with its own CRL at /<name>.crl listing `revoked` (as
    // of thisUpdate an hour ago, next update in a day).
    KeyAndCert withCrl(long serial, const QString& name, const std::vector<RevokedEntry>& revoked);

    // Declared before the servers, so destroyed after them: members go in reverse order, and each
    // process has ended before the folder with its files is removed.
    QTemporaryDir root;
    // Holds caCertsList and, in its crl subfolder, the CRLs the checker keeps; init() removes that
    // subfolder.
    QString trustFolder;
    KeyAndCert authority;
    KeyAndCert impostor; // the authority's name on another key
    // A root and three intermediate authorities under it, all listed: the
    // first not revoked, the second revoked, the third's CRL unreachable.
    KeyAndCert rootAuthority;
    KeyAndCert intermediates[3];
    ServerProcess http;
    ServerProcess issuerResponder;
    ServerProcess delegatedResponder;
    ServerProcess uncertifiedResponder;
    ServerProcess foreignResponder;
    // Started by the "stale answer" row and not by initTestCase(); a port() of 0 tells that it has
    // not been started yet.
    ServerProcess staleResponder;
    // A port with no server of the test on it, so that a connection is refused at once. It stands
    // for "server down", as opposed to SilentListener, which accepts and lets the caller wait.
    quint16 closedPort = 0;
    // Read once for the whole run. Times written in a CRL and times expected from the check come
    // from the same value, which is why they can be compared for equality.
    std::time_t now = 0;
};

// The responders get the same index and authority and differ in the certificate and key that sign
// (-rsigner, -rkey). So where two of them disagree about a good serial, the signer's standing is
// the cause. False when a file cannot be written or the server does not come up.
bool TestRevocation::startResponder(ServerProcess& responder, const KeyAndCert& signer,
                                    const QString& name)
{
    const QString cert = root.filePath("ocsp/" + name + ".pem");
    const QString key = root.filePath("ocsp/" + name + ".key");
    if (!writeBytes(cert, pemOf(signer.cert.get())) || !writeBytes(key, pemOf(signer.key.get())))
        return false;
    // freePort() vouches for this moment only, so it is asked right before the start.
    const quint16 port = freePort();
    // The options after the port are those of `openssl ocsp`. -nmin 60 puts the next update an
    // hour ahead, so the answers do not run out during the tests.
    return responder.start(python,
                           {QFINDTESTDATA("loopbackocsp.py"), QString::number(port), "-index",
                            root.filePath("ocsp/index.txt"), "-CA", root.filePath("ca.pem"),
                            "-rsigner", cert, "-rkey", key, "-nmin", "60"},
                           port);
}

// `name` is both the subject and the file name below www, so a second call with the same name
// replaces the first one's CRL. The certificate is revoked only if `revoked` holds its own serial;
// an empty vector gives a valid, empty CRL.
KeyAndCert TestRevocation::withCrl(long serial, const QString& name,
                                   const std::vector<RevokedEntry>& revoked)
{
    KeyAndCert cert = issue(authority, serial, qPrintable(name), {{crlUrl(name + ".crl")}, {}});
    writeBytes(www(name + ".crl"), makeCrl(authority, X509_get_subject_name(authority.cert.get()),
                                           revoked, now - 3600, now + day));
    return cert;
}

// The order matters: http must be up before crlUrl() is used in a certificate, the index and
// ca.pem must be on disk before the responders that are given their paths, and caCertsList must be
// complete before the trust list is read.
void TestRevocation::initTestCase()
{
    QVERIFY(root.isValid());
    now = std::time(nullptr);
    closedPort = freePort();
    QVERIFY(QDir(root.path()).mkpath("www") && QDir(root.path()).mkpath("ocsp") &&
            QDir(root.path()).mkpath("trust"));
    authority = makeAuthority("Autorita di prova");
    // Same name, new key: a CRL signed with it carries the right issuer name, so only verifying
    // the signature can tell it from a real one.
    impostor = makeAuthority("Autorita di prova");
    QVERIFY(authority.cert && impostor.cert);
    trustFolder = root.filePath("trust");
    QVERIFY(writeBytes(root.filePath("ca.pem"), pemOf(authority.cert.get())));

    const quint16 httpPort = freePort();
    QVERIFY(http.start(python,
                       {"-u", "-m", "http.server", QString::number(httpPort), "--bind", "127.0.0.1",
                        "--directory", root.filePath("www")},
                       httpPort));

    // Trusted: the authority, and a root with three intermediates under it.
    rootAuthority = makeAuthority("Radice di prova");
    QByteArray list = pemOf(authority.cert.get()) + pemOf(rootAuthority.cert.get());
    // One URL for each intermediate, by index: 0 and 1 find root.crl on the server, 2 looks for
    // the same file on the closed port and so has no answer about its own status.
    const QString rootCrl[] = {crlUrl("root.crl"), crlUrl("root.crl"),
                               QStringLiteral("http://127.0.0.1:%1/root.crl").arg(closedPort)};
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("Intermedia %1").arg(i);
        // The serials are 0x9100, 0x9101 and 0x9102; the middle one is the entry of root.crl
        // below. A change to the base here must be made there too.
        intermediates[i] =
            issueAuthority(rootAuthority, 0x9100 + i, qPrintable(name), {{rootCrl[i]}, {}});
        list += pemOf(intermediates[i].cert.get());
        // Each intermediate publishes a valid, empty CRL of its own. A certificate it issues is
        // therefore not revoked itself, and the outcome in authorityCertificateChecked() depends
        // on the intermediate alone.
        QVERIFY(
            writeBytes(www(QStringLiteral("intermediate-%1.crl").arg(i)),
                       makeCrl(intermediates[i], X509_get_subject_name(intermediates[i].cert.get()),
                               {}, now - 3600, now + day)));
    }
    // Reason 2 is cACompromise in the CRLReason numbering; the test on authorities looks for its
    // Italian wording.
    QVERIFY(writeBytes(www("root.crl"),
                       makeCrl(rootAuthority, X509_get_subject_name(rootAuthority.cert.get()),
                               {{0x9101, now - day, 2}}, now - 3600, now + day)));
    QVERIFY(writeBytes(trustFolder + "/caCertsList", list));

    // The OCSP responders' book: 2001 good, 2002 revoked yesterday for a
    // compromised key, 2003 unknown to it; 2005 to 2008 good.
    QByteArray index;
    // The index wants an expiry for each certificate. It lies a year ahead, so no entry counts as
    // expired during the run.
    const QByteArray expiry = indexTime(now + 365 * day);
    // Fields parted by tabs: state, expiry, revocation time, serial, file name, subject. A valid
    // entry has an empty revocation time, hence the two tabs in a row. Serials are hexadecimal
    // text, so "2001" is the certificate issued with 0x2001.
    for (const char* serial : {"2001", "2005", "2006", "2007", "2008"})
        index += "V\t" + expiry + "\t\t" + serial + "\tunknown\t/CN=valido" + serial + "\n";
    // For a revoked entry the third field holds the time and, after a comma, the reason.
    index +=
        "R\t" + expiry + "\t" + indexTime(now - day) + ",keyCompromise\t2002\tunknown\t/CN=r\n";
    QVERIFY(writeBytes(root.filePath("ocsp/index.txt"), index));
    // Signed by the authority itself, the plainest case. The next three vary the signer: a
    // certificate of the authority with the OCSP signing usage, one of the authority without it,
    // and one of a different authority.
    QVERIFY(startResponder(issuerResponder, authority, "issuer"));
    QVERIFY(startResponder(delegatedResponder,
                           issue(authority, 0x3001, "Responder OCSP", {{}, {}, true}),
                           "delegated"));
    QVERIFY(startResponder(uncertifiedResponder, issue(authority, 0x3002, "Non responder", {}),
                           "uncertified"));
    QVERIFY(startResponder(foreignResponder, makeAuthority("Altra autorita"), "foreign"));

    // In seconds, for each source asked. timeOutEndsTheWait() lowers it to 1 and sets it back to
    // this value.
    setTCPTimeout(2);
    // The object itself goes at the end of the function, but this is where the library is given
    // the folder. The later direct calls of checkRevocation() find the authorities there and keep
    // their CRLs in it.
    const kv::sign::TrustList trust(trustFolder.toStdString());
    QVERIFY(trust.ready());
}

// Runs before every row. Checking is turned on again because a row of
// signingTimeAgainstRevocation() turns it off, and the kept CRLs are removed so that each row
// counts its files from zero.
void TestRevocation::init()
{
    setCheckCRL(1);
    QDir(trustFolder + "/crl").removeRecursively();
}

void TestRevocation::crlOutcomes_data()
{
    // `kind` picks the branch of crlOutcomes() that makes the CRL and is part of its file name; a
    // kind without a branch publishes nothing.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<RevocationStatus>("status");
    // A part of the expected explanation. Empty matches any text, so the rows without a fault make
    // no claim about it.
    QTest::addColumn<QString>("detail");
    // Files in the cache after the check. A refused CRL must leave 0: otherwise a bad download
    // would stay on disk for the next check.
    QTest::addColumn<int>("cached");
    QTest::newRow("not revoked") << "good" << RevocationStatus::Good << "" << 1;
    QTest::newRow("revoked") << "revoked" << RevocationStatus::Revoked << "" << 1;
    QTest::newRow("signed by another key")
        << "impostor" << RevocationStatus::NotCheckable << "firma della CRL non valida" << 0;
    QTest::newRow("not yet valid")
        << "future" << RevocationStatus::NotCheckable << "non ancora valida" << 0;
    QTest::newRow("past its next update")
        << "expired" << RevocationStatus::NotCheckable << "scaduta" << 0;
    // Its scope against the certificate's: the kind of certificate (an
    // authority's for the rows ending in "-ca"), its distribution point.
    QTest::newRow("only for CA certificates")
        << "onlyca" << RevocationStatus::NotCheckable << "CRL parziale" << 0;
    // The same CRL as in the row above, now asked about an authority's certificate: its scope
    // covers this one, so it is a full answer.
    QTest::newRow("only for CA certificates, an authority's")
        << "onlyca-ca" << RevocationStatus::Good << "" << 1;
    QTest::newRow("only for user certificates") << "onlyuser" << RevocationStatus::Good << "" << 1;
    QTest::newRow("only for user certificates, an authority's")
        << "onlyuser-ca" << RevocationStatus::NotCheckable << "CRL parziale" << 0;
    QTest::newRow("indirect CRL") << "indirect" << RevocationStatus::NotCheckable << "CRL parziale"
                                  << 0;
    QTest::newRow("partition named by the certificate")
        << "partition" << RevocationStatus::Good << "" << 1;
    QTest::newRow("another partition")
        << "otherpartition" << RevocationStatus::NotCheckable << "altra partizione" << 0;
    QTest::newRow("delta CRL alone")
        << "delta" << RevocationStatus::NotCheckable << "CRL delta" << 0;
    // Without a next update there is no date until which a kept copy could be used, so the answer
    // counts for this check alone.
    QTest::newRow("no next update: used, not kept")
        << "nonext" << RevocationStatus::Good << "" << 0;
    QTest::newRow("not a CRL") << "garbage" << RevocationStatus::NotCheckable
                               << "non leggibili come CRL" << 0;
    QTest::newRow("not on the server")
        << "missing" << RevocationStatus::NotCheckable << "risposto 404" << 0;
    // 17 * 1024 * 1024 = 17825792 zero bytes. The text looked for is the one about size and not
    // the one about an unreadable CRL, so the size must be judged before the content.
    QTest::newRow("oversized (17 MB)")
        << "huge" << RevocationStatus::NotCheckable << "troppo grande" << 0;
    // The same size from a server that does not announce it, so the limit has to hold while the
    // data comes in and not just against a declared length.
    QTest::newRow("oversized, no length told")
        << "unsized" << RevocationStatus::NotCheckable << "troppo grande" << 0;
    QTest::newRow("server down") << "down" << RevocationStatus::NotCheckable << "non raggiungibile"
                                 << 0;
    QTest::newRow("no CRL, no OCSP")
        << "nosource" << RevocationStatus::NotCheckable << "né CRL né servizio OCSP" << 0;
}

void TestRevocation::crlOutcomes()
{
    QFETCH(QString, kind);
    QFETCH(RevocationStatus, status);
    QFETCH(QString, detail);
    QFETCH(int, cached);
    // Static, because the function is called afresh for each row: the first certificate gets
    // 0x1001, the second 0x1002 and so on.
    static long serial = 0x1000;
    ++serial;
    X509_NAME* name = X509_get_subject_name(authority.cert.get());
    // A file for each kind, so that no row can be answered by the CRL another row left on the
    // server.
    QString url = crlUrl("crl-" + kind + ".crl");
    if (kind == "down")
        url = QStringLiteral("http://127.0.0.1:%1/x.crl").arg(closedPort);
    // Declared outside the block so that the server lives until the function ends; inside it, the
    // process would be gone before check() asks.
    ServerProcess unsized;
    if (kind == "unsized") {
        const quint16 port = freePort();
        QVERIFY(unsized.start(python,
                              {QFINDTESTDATA("loopbackocsp.py"), QString::number(port), "--unsized",
                               QString::number(17 * 1024 * 1024)},
                              port));
        url = QStringLiteral("http://127.0.0.1:%1/unsized.crl").arg(port);
    }
    // "nosource" leaves both lists empty: the certificate then names nowhere to ask.
    Naming naming;
    if (kind != "nosource")
        naming.crlUrls << url;
    const KeyAndCert cert = kind.endsWith("-ca")
                                ? issueAuthority(authority, serial, "Autorita figlia", naming)
                                : issue(authority, serial, "Titolare", naming);
    // Stays empty for "missing", "down", "unsized" and "nosource". No file is written then, and
    // for "missing" that absence is the case itself.
    QByteArray crl;
    // The good CRL is not an empty one: it lists 0x999, below every serial used here, so the check
    // must compare serials and not merely see that there are entries. "revoked" differs only in
    // listing the certificate's own serial.
    if (kind == "good")
        crl = makeCrl(authority, name, {{0x999, now - day, 1}}, now - 3600, now + day);
    else if (kind == "revoked")
        crl = makeCrl(authority, name, {{serial, now - day, 1}}, now - 3600, now + day);
    else if (kind == "impostor")
        crl = makeCrl(impostor, name, {}, now - 3600, now + day);
    else if (kind == "future")
        crl = makeCrl(authority, name, {}, now + day, now + 2 * day);
    else if (kind == "expired")
        crl = makeCrl(authority, name, {}, now - 2 * day, now - day);
    else if (kind.startsWith("onlyca"))
        crl = makeCrl(authority, name, {}, now - 3600, now + day, CrlScope::OnlyCaCertificates);
    else if (kind.startsWith("onlyuser"))
        crl = makeCrl(authority, name, {}, now - 3600, now + day, CrlScope::OnlyUserCertificates);
    else if (kind == "indirect")
        crl = makeCrl(authority, name, {}, now - 3600, now + day, CrlScope::Indirect);
    else if (kind == "partition")
        crl = makeCrl(authority, name, {}, now - 3600, now + day, CrlScope::Partition, url);
    else if (kind == "otherpartition")
        crl = makeCrl(authority, name, {}, now - 3600, now + day, CrlScope::Partition,
                      crlUrl("crl-partition-2.crl"));
    else if (kind == "delta")
        crl = makeCrl(authority, name, {}, now - 3600, now + day, CrlScope::Delta);
    else if (kind == "nonext")
        crl = makeCrl(authority, name, {}, now - 3600, 0);
    else if (kind == "garbage")
        crl = "questa non è una CRL";
    else if (kind == "huge")
        crl = QByteArray(17 * 1024 * 1024, '\0');
    if (!crl.isEmpty())
        QVERIFY(writeBytes(www("crl-" + kind + ".crl"), crl));

    const trevel::RevocationResult result = check(cert);
    QCOMPARE(result.status, status);
    QVERIFY2(QString::fromStdString(result.detail).contains(detail), result.detail.c_str());
    QCOMPARE(cachedCrls().size(), cached);
    // With an answer, the result must name the CRL it came from and its date; for a failed check
    // the row's `detail` is compared instead.
    if (status != RevocationStatus::NotCheckable) {
        QCOMPARE(QString::fromStdString(result.source), "CRL " + url);
        QVERIFY(!result.updated.empty());
    }
    if (status == RevocationStatus::Revoked) {
        // Exact equality holds because a CRL stores whole seconds and the entry was made from the
        // same `now`. Reason 1 is keyCompromise.
        QCOMPARE(result.revokedTime, now - day);
        QCOMPARE(result.reason, std::string("chiave compromessa"));
        QVERIFY(trevel::revocationText(result).find("REVOCATO il ") == 0);
    }
}

// Goes through the life of one kept CRL, with the server's log as witness. The total of requests
// for /cache.crl must be 1 after two checks, 2 after the kept copy has run out and 3 after it was
// replaced by a forged one.
void TestRevocation::crlKeptUntilNextUpdateThenRefreshed()
{
    const KeyAndCert cert = withCrl(0x1100, "cache", {});
    X509_NAME* name = X509_get_subject_name(authority.cert.get());
    QCOMPARE(check(cert).status, RevocationStatus::Good);
    // The second check must be answered from the cache: the count below stays at 1.
    QCOMPARE(check(cert).status, RevocationStatus::Good);
    QCOMPARE(countOf(http.output(), "/cache.crl"), 1);
    QCOMPARE(cachedCrls().size(), 1);
    // The name is read from the folder, so the test does not depend on how the checker names its
    // files.
    const QString cacheFile = trustFolder + "/crl/" + cachedCrls().first();

    // The kept CRL reaches its next update; the authority's new one lists
    // the certificate.
    QVERIFY(writeBytes(cacheFile, makeCrl(authority, name, {}, now - 2 * day, now - 3600)));
    // Revoked ten minutes ago with reason 4, superseded, in a CRL issued five minutes ago: the
    // revocation comes before the issue of the CRL that tells it.
    const QByteArray newer =
        makeCrl(authority, name, {{0x1100, now - 600, 4}}, now - 300, now + day);
    QVERIFY(writeBytes(www("cache.crl"), newer));
    trevel::RevocationResult result = check(cert);
    QCOMPARE(result.status, RevocationStatus::Revoked);
    QCOMPARE(result.reason, std::string("certificato sostituito"));
    QCOMPARE(countOf(http.output(), "/cache.crl"), 2);
    QFile kept(cacheFile);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Byte for byte the server's file, so the refreshed CRL has taken the place of the old one
    // under the same name.
    QCOMPARE(kept.readAll(), newer);
    kept.close();

    // A kept file that someone changed is not believed: fetched again.
    QVERIFY(writeBytes(cacheFile, makeCrl(impostor, name, {}, now - 300, now + day)));
    QCOMPARE(check(cert).status, RevocationStatus::Revoked);
    QCOMPARE(countOf(http.output(), "/cache.crl"), 3);
    QCOMPARE(cachedCrls(), QStringList{QFileInfo(cacheFile).fileName()}); // no temporary left
}

void TestRevocation::cacheFolderMadeWithItsParents()
{
    const QString folder = root.filePath("newhome/.vaki");
    trevel::setRevocationCacheFolder(folder.toStdString());
    const KeyAndCert cert = withCrl(0x1300, "newhome", {});
    const trevel::RevocationResult result = check(cert);
    // Put back before the comparisons: a failing QCOMPARE returns from the function at once, and
    // the following tests would go on with this folder.
    trevel::setRevocationCacheFolder(std::string());
    QCOMPARE(result.status, RevocationStatus::Good);
    QCOMPARE(QDir(folder + "/crl").entryList(QDir::Files).size(), 1);
    for (const QString& made : {folder, folder + "/crl"})
        QVERIFY2(ownerOnly(made), qPrintable(made));
}

// A suspension is not a revocation; a certificate's URL does not reach a
// terminal with its control characters.
void TestRevocation::wordsOfTheStatus()
{
    // Reason 6 is certificateHold. The status is still found in a CRL, but the words must be
    // "SOSPESO" and not "REVOCATO".
    const KeyAndCert held = withCrl(0x1310, "held", {{0x1310, now - day, 6}});
    const std::string onHold = trevel::revocationText(check(held));
    QVERIFY2(onHold.find("SOSPESO il ") == 0, onHold.c_str());
    QVERIFY2(onHold.find("(certificato sospeso)") != std::string::npos, onHold.c_str());

    // The URL holds ESC, BEL, CR and LF. The closed port makes the check fail, and that brings the
    // URL into the text shown to the user.
    const KeyAndCert escaping = issue(
        authority, 0x1311, "Titolare",
        {{QStringLiteral("http://127.0.0.1:%1/a\x1b]2;x\x07\x1b[2J\r\n.crl").arg(closedPort)}, {}});
    const trevel::RevocationResult result = check(escaping);
    const std::string text = trevel::revocationText(result);
    QCOMPARE(result.status, RevocationStatus::NotCheckable);
    QVERIFY2(text.find("/a?]2;x??[2J??.crl") != std::string::npos, text.c_str());
}

void TestRevocation::crlOverLdap()
{
    const QString slapd = "/usr/sbin/slapd";
    if (!QFileInfo::exists(slapd))
        QSKIP("slapd is not installed (scripts/install-deps.sh)");
    const QString folder = root.filePath("ldap");
    QVERIFY(QDir().mkpath(folder + "/db"));
    // A CRL holds only the serial, so it can list 0x7001 before that certificate is issued further
    // down.
    QVERIFY(writeBytes(folder + "/crl.der",
                       makeCrl(authority, X509_get_subject_name(authority.cert.get()),
                               {{0x7001, now - day, 1}}, now - 3600, now + day)));
    // The least slapd needs: the core schema for the object classes of the two entries, the mdb
    // backend, and a database folder inside the test's own.
    QVERIFY(writeBytes(folder + "/slapd.conf",
                       "include /etc/ldap/schema/core.schema\n"
                       "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                       "database mdb\nsuffix \"dc=prova\"\nrootdn \"cn=admin,dc=prova\"\n"
                       "directory " +
                           folder.toUtf8() + "/db\n"));
    // The parent entry comes first, and a blank line parts the two. ":<" makes slapadd read the
    // value from the file URL, so the DER bytes need no base64 here.
    QVERIFY(writeBytes(folder + "/data.ldif",
                       "dn: dc=prova\nobjectClass: dcObject\nobjectClass: organization\n"
                       "o: prova\ndc: prova\n\n"
                       "dn: cn=CA,dc=prova\nobjectClass: cRLDistributionPoint\ncn: CA\n"
                       "certificateRevocationList;binary:< file://" +
                           folder.toUtf8() + "/crl.der\n"));
    QProcess load;
    load.setProcessChannelMode(QProcess::MergedChannels);
    // slapadd writes the database files directly, without a server, so it must have finished
    // before slapd opens them.
    load.start("/usr/sbin/slapadd", {"-f", folder + "/slapd.conf", "-l", folder + "/data.ldif"});
    QVERIFY2(load.waitForFinished(30000) && load.exitCode() == 0, load.readAll());
    ServerProcess ldap;
    const quint16 port = freePort();
    // -d: in the foreground, the test's own process.
    QVERIFY(ldap.start(slapd,
                       {"-d", "0", "-f", folder + "/slapd.conf", "-h",
                        QStringLiteral("ldap://127.0.0.1:%1/").arg(port)},
                       port));
    // Server, entry and attribute in one URL. It gives no scope, which in an LDAP URL means the
    // named entry alone.
    const QString url =
        QStringLiteral("ldap://127.0.0.1:%1/cn=CA,dc=prova?certificateRevocationList;binary")
            .arg(port);
    const KeyAndCert cert = issue(authority, 0x7001, "Titolare LDAP", {{url}, {}});
    const trevel::RevocationResult result = check(cert);
    QVERIFY2(result.status == RevocationStatus::Revoked, result.detail.c_str());
    QCOMPARE(QString::fromStdString(result.source), "CRL " + url);
    QCOMPARE(result.revokedTime, now - day);
    QCOMPARE(cachedCrls().size(), 1);
}

void TestRevocation::ocspOutcomes_data()
{
    // The four servers of initTestCase() by name, or a word for a case made in ocspOutcomes().
    // Names ending in "nonce" share one branch there.
    QTest::addColumn<QString>("responder");
    // The suffix L in the rows is needed: the column is a long, and a plain 0x2001 would be an
    // int.
    QTest::addColumn<long>("serial");
    QTest::addColumn<bool>("brokenCrl");
    QTest::addColumn<RevocationStatus>("status");
    QTest::addColumn<QString>("detail");
    QTest::newRow("good") << "issuer" << 0x2001L << false << RevocationStatus::Good << "";
    QTest::newRow("revoked") << "issuer" << 0x2002L << false << RevocationStatus::Revoked << "";
    QTest::newRow("unknown") << "issuer" << 0x2003L << false << RevocationStatus::NotCheckable
                             << "non conosce il certificato";
    // 0x2005, 0x2006 and 0x2007 are all good in the index, so these three rows differ in the right
    // of the signer to answer and in nothing else.
    QTest::newRow("delegated responder")
        << "delegated" << 0x2005L << false << RevocationStatus::Good << "";
    QTest::newRow("responder without OCSP signing")
        << "uncertified" << 0x2006L << false << RevocationStatus::NotCheckable << "non autorizzato";
    QTest::newRow("signed by another authority")
        << "foreign" << 0x2007L << false << RevocationStatus::NotCheckable << "non autorizzato";
    // Pre-made answers, within their window: the nonce of another request
    // is a replay; none at all is what large responders send.
    QTest::newRow("another request's nonce")
        << "foreignnonce" << 0x2009L << false << RevocationStatus::NotCheckable << "(nonce)";
    QTest::newRow("no nonce") << "nononce" << 0x200aL << false << RevocationStatus::Good << "";
    QTest::newRow("stale answer") << "stale" << 0x2004L << false << RevocationStatus::NotCheckable
                                  << "scaduta";
    QTest::newRow("responder down")
        << "down" << 0x2001L << false << RevocationStatus::NotCheckable << "non raggiungibile";
    // The CRL's server refuses the connection while the responder knows 0x2008 as good: one failed
    // source must not decide the outcome if another one answers.
    QTest::newRow("CRL down, OCSP answers")
        << "issuer" << 0x2008L << true << RevocationStatus::Good << "";
}

void TestRevocation::ocspOutcomes()
{
    QFETCH(QString, responder);
    QFETCH(long, serial);
    QFETCH(bool, brokenCrl);
    QFETCH(RevocationStatus, status);
    QFETCH(QString, detail);
    // "down" keeps this URL. The stale and nonce cases start with it too and have their
    // certificate issued again once their server's port is known.
    QString url = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    if (responder == "issuer")
        url = ocspUrl(issuerResponder);
    else if (responder == "delegated")
        url = ocspUrl(delegatedResponder);
    else if (responder == "uncertified")
        url = ocspUrl(uncertifiedResponder);
    else if (responder == "foreign")
        url = ocspUrl(foreignResponder);
    Naming naming{{}, {url}};
    if (brokenCrl)
        naming.crlUrls << QStringLiteral("http://127.0.0.1:%1/x.crl").arg(closedPort);
    KeyAndCert cert = issue(authority, serial, "Titolare OCSP", naming);
    if (responder == "stale") {
        // An answer that was good, for a window that closed yesterday.
        QVERIFY(writeBytes(root.filePath("stale.der"),
                           makeOcspAnswer(authority, cert.cert.get(), now - 2 * day, now - day)));
        // The server outlives the row as a member, so it is started once only.
        if (staleResponder.port() == 0) {
            const quint16 port = freePort();
            QVERIFY(staleResponder.start(python,
                                         {QFINDTESTDATA("loopbackocsp.py"), QString::number(port),
                                          "--canned", root.filePath("stale.der")},
                                         port));
        }
        // A certificate can name the responder only when its port is known, so it is issued again
        // with the same serial, and the answer is made once more for this certificate.
        cert = issue(authority, serial, "Titolare OCSP", {{}, {ocspUrl(staleResponder)}});
        QVERIFY(writeBytes(root.filePath("stale.der"),
                           makeOcspAnswer(authority, cert.cert.get(), now - 2 * day, now - day)));
    }
    // Outside the block for the same reason as `unsized` in crlOutcomes(): the server must still
    // run when check() asks.
    ServerProcess canned;
    // True for "foreignnonce" and "nononce"; the flag passed to makeOcspAnswer() below tells them
    // apart.
    if (responder.endsWith("nonce")) {
        const QString answer = root.filePath(responder + ".der");
        const quint16 port = freePort();
        // The answer's file is not there yet when the server starts: it needs the certificate,
        // which needs the port. It is written before check() sends the first request.
        QVERIFY(canned.start(
            python, {QFINDTESTDATA("loopbackocsp.py"), QString::number(port), "--canned", answer},
            port));
        cert = issue(authority, serial, "Titolare OCSP",
                     {{}, {QStringLiteral("http://127.0.0.1:%1/").arg(port)}});
        QVERIFY(writeBytes(answer, makeOcspAnswer(authority, cert.cert.get(), now - 3600, now + day,
                                                  responder == "foreignnonce")));
    }
    const trevel::RevocationResult result = check(cert);
    QCOMPARE(result.status, status);
    QVERIFY2(QString::fromStdString(result.detail).contains(detail), result.detail.c_str());
    if (status != RevocationStatus::NotCheckable)
        QVERIFY2(QString::fromStdString(result.source).startsWith("OCSP http://127.0.0.1:"),
                 result.source.c_str());
    if (status == RevocationStatus::Revoked) {
        QCOMPARE(result.reason, std::string("chiave compromessa"));
        // Five seconds either way, since this time has travelled through the text index and the
        // responder, where the CRL tests compare exactly.
        QVERIFY(result.revokedTime > now - day - 5 && result.revokedTime <= now - day + 5);
    }
}

void TestRevocation::timeOutEndsTheWait()
{
    const SilentListener silent;
    QVERIFY(silent.port() != 0);
    // Both sources lead to the same mute port, so the check has to give up twice before it can
    // answer.
    const KeyAndCert cert = issue(authority, 0x1200, "Titolare",
                                  {{QStringLiteral("http://127.0.0.1:%1/c.crl").arg(silent.port())},
                                   {QStringLiteral("http://127.0.0.1:%1/").arg(silent.port())}});
    setTCPTimeout(1);
    QElapsedTimer clock;
    clock.start();
    const trevel::RevocationResult result = check(cert);
    // The lower limit of 1900 ms is two waits of 1000 ms less some slack: an early end would mean
    // that one of the sources was not waited for.
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result.status, RevocationStatus::NotCheckable);
    QVERIFY2(result.detail.find("tempo scaduto") != std::string::npos, result.detail.c_str());
    // Two sources, one second each: a bounded wait, not a hang.
    QVERIFY2(elapsed >= 1900 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QCOMPARE(cachedCrls().size(), 0);

    // The next signer of the same authority does not wait again.
    clock.start();
    // Under 900 ms there is no room for even one wait of 1000 ms, so the earlier failure must have
    // been remembered. The "(poco fa)" in the text says the same to the user.
    const trevel::RevocationResult again = check(cert);
    const qint64 second = clock.elapsed();
    // Restored ahead of the comparisons, so that a failure here does not leave the shorter
    // time-out to the tests that follow.
    setTCPTimeout(2);
    QCOMPARE(again.status, RevocationStatus::NotCheckable);
    QVERIFY2(again.detail.find("tempo scaduto (poco fa)") != std::string::npos,
             again.detail.c_str());
    QVERIFY2(second < 900, qPrintable(QString::number(second)));
}

// A certificate chooses its own URLs, so it must not be able to cause any number of requests. Of
// five CRLs that are not on the server three are asked for, and then the check stops.
void TestRevocation::fewRequestsPerCertificate()
{
    Naming naming;
    for (int i = 1; i <= 5; ++i)
        naming.crlUrls << crlUrl(QStringLiteral("many-%1.crl").arg(i));
    // This responder would call 0x2001 good. The expected NotCheckable therefore shows that its
    // answer did not come into play after the limit was reached.
    naming.ocspUrls << ocspUrl(issuerResponder);
    const KeyAndCert cert = issue(authority, 0x2001, "Titolare", naming);
    // output() gives the whole log so far; its length now marks where this test's own requests
    // begin.
    const QByteArray before = http.output();
    const trevel::RevocationResult result = check(cert);
    QCOMPARE(result.status, RevocationStatus::NotCheckable);
    QVERIFY2(result.detail.find("troppe richieste") != std::string::npos, result.detail.c_str());
    const QByteArray log = http.output().mid(before.size());
    QCOMPARE(log.count("\"GET /many-"), 3);
}

void TestRevocation::signingTimeAgainstRevocation_data()
{
    using kv::sign::SignerVerdict;
    using kv::sign::Verdict;
    QTest::addColumn<std::time_t>("revokedAt"); // 0: not revoked
    QTest::addColumn<std::time_t>("signedAt");  // from now
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<bool>("cades"); // false: no signing-certificate attribute
    QTest::addColumn<RevocationStatus>("status");
    QTest::addColumn<SignerVerdict>("signerVerdict");
    QTest::addColumn<Verdict>("verdict");
    // Revoked two days ago, signed yesterday: the signature came later and is invalid.
    QTest::newRow("revoked before signing")
        << -2 * day << -day << true << true << true << RevocationStatus::Revoked
        << SignerVerdict::Invalid << Verdict::Invalid;
    // Revoked yesterday, signed three days ago: the status is still Revoked, but the verdict stays
    // Valid because the signature is older.
    QTest::newRow("revoked after signing")
        << -day << -3 * day << true << true << true << RevocationStatus::Revoked
        << SignerVerdict::Valid << Verdict::Valid;
    // Written as std::time_t(0), since a bare 0 would be an int and not match the column.
    QTest::newRow("not revoked") << std::time_t(0) << -day << true << true << true
                                 << RevocationStatus::Good << SignerVerdict::Valid
                                 << Verdict::Valid;
    QTest::newRow("not checkable")
        << std::time_t(0) << -day << false << true << true << RevocationStatus::NotCheckable
        << SignerVerdict::NotChecked << Verdict::NotChecked;
    // The times of the first row, with the opposite verdict: with checking off nobody asks, and
    // the revocation stays unknown.
    QTest::newRow("checking turned off")
        << -2 * day << -day << true << false << true << RevocationStatus::NotChecked
        << SignerVerdict::Valid << Verdict::Valid;
    // A signer's verdict ranks its faults as the file's verdict does: a
    // missing attribute before an unanswered revocation question.
    QTest::newRow("not CAdES, not checkable")
        << std::time_t(0) << -day << false << true << false << RevocationStatus::NotCheckable
        << SignerVerdict::NotCades << Verdict::NotCades;
}

void TestRevocation::signingTimeAgainstRevocation()
{
    QFETCH(std::time_t, revokedAt);
    QFETCH(std::time_t, signedAt);
    QFETCH(bool, reachable);
    QFETCH(bool, checking);
    QFETCH(bool, cades);
    QFETCH(RevocationStatus, status);
    QFETCH(kv::sign::SignerVerdict, signerVerdict);
    QFETCH(kv::sign::Verdict, verdict);
    static long serial = 0x4000;
    ++serial;
    const QString name = QStringLiteral("sign-%1").arg(serial);
    std::vector<RevokedEntry> revoked;
    if (revokedAt != 0)
        revoked.push_back({serial, now + revokedAt, 1});
    // The reachable CRL is published in any case; for an unreachable row the certificate is
    // replaced below by one with the same serial that names the closed port.
    KeyAndCert cert = withCrl(serial, name, revoked);
    if (!reachable)
        cert = issue(authority, serial, "Titolare",
                     {{QStringLiteral("http://127.0.0.1:%1/x.crl").arg(closedPort)}, {}});
    const QString file = root.filePath(name + ".p7m");
    // The leading :: is needed: QFETCH has made a local variable signedAt that hides the function
    // of the same name.
    QVERIFY(writeBytes(file, ::signedAt(cert, authority.cert.get(), "contenuto firmato\n",
                                        now + signedAt, cades)));
    setCheckCRL(checking ? 1 : 0);
    const kv::sign::TrustList trust(trustFolder.toStdString());
    const kv::sign::Verification verification =
        kv::sign::verifySignedFile(file.toStdString(), std::nullopt, trust);
    QVERIFY2(verification.error.empty(), verification.error.c_str());
    // Guards the access to signers[0] below, since QCOMPARE leaves the function when the count
    // differs.
    QCOMPARE(int(verification.signers.size()), 1);
    const kv::sign::SignerReport& signer = verification.signers[0];
    // Trust, signature and digest are settled first, so that the verdicts below can be put down to
    // the revocation or to the missing attribute.
    QVERIFY(signer.trusted && signer.signatureValid && signer.digestValid);
    QCOMPARE(signer.revocation.status, status);
    QCOMPARE(signer.verdict(), signerVerdict);
    QCOMPARE(kv::sign::verdictOf(verification), verdict);
}

// The signer is in order and the counter-signer was revoked two days before signing now. The fault
// must appear on the counter-signer and in the file's verdict, while the signer's own verdict
// stays Valid.
void TestRevocation::counterSignerChecked()
{
    const KeyAndCert signer = withCrl(0x8001, "countersigned", {});
    const KeyAndCert counter = withCrl(0x8002, "countersigner", {{0x8002, now - 2 * day, 1}});
    const QString folder = root.filePath("counter");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeBytes(folder + "/signer.key", pemOf(signer.key.get())) &&
            writeBytes(folder + "/signer.pem", pemOf(signer.cert.get())) &&
            writeBytes(folder + "/counter.key", pemOf(counter.key.get())) &&
            writeBytes(folder + "/counter.pem", pemOf(counter.cert.get())) &&
            writeBytes(folder + "/content.txt", "contenuto\n"));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(VAKI_CMSFIXTURE,
               {"counter", "attached", folder + "/content.txt", folder + "/signed.p7m",
                folder + "/signer.key", folder + "/signer.pem", folder + "/counter.key",
                folder + "/counter.pem"});
    // readAll() gives the tool's merged output as the failure message, which is why the channels
    // were merged before the start.
    QVERIFY2(tool.waitForFinished(60000) && tool.exitCode() == 0, tool.readAll());

    const kv::sign::TrustList trust(trustFolder.toStdString());
    const kv::sign::Verification verification =
        kv::sign::verifySignedFile((folder + "/signed.p7m").toStdString(), std::nullopt, trust);
    QCOMPARE(int(verification.signers.size()), 1);
    const kv::sign::SignerReport& first = verification.signers[0];
    QCOMPARE(first.revocation.status, RevocationStatus::Good);
    QCOMPARE(first.verdict(), kv::sign::SignerVerdict::Valid);
    QCOMPARE(int(first.counterSigners.size()), 1);
    // Counter-signed now by a certificate revoked two days ago.
    QCOMPARE(first.counterSigners[0].revocation.status, RevocationStatus::Revoked);
    QCOMPARE(first.counterSigners[0].verdict(), kv::sign::SignerVerdict::Invalid);
    QCOMPARE(kv::sign::verdictOf(verification), kv::sign::Verdict::Invalid);
}

void TestRevocation::authorityCertificateChecked_data()
{
    // Index into `intermediates`; with 10 added, the signed file also carries the look-alike copy.
    QTest::addColumn<int>("authority");
    QTest::addColumn<RevocationStatus>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("authority not revoked") << 0 << RevocationStatus::Good << "non revocato (CRL";
    QTest::newRow("authority revoked")
        << 1 << RevocationStatus::Revoked
        << "(certificato dell'autorità revocato: autorità di certificazione compromessa), CRL";
    QTest::newRow("authority's CRL unreachable")
        << 2 << RevocationStatus::NotCheckable
        << "non verificabile: certificato dell'autorità: CRL http://127.0.0.1:";
    // The revoked authority's key signs the signer and puts in the file a
    // copy of its own certificate without the distribution point, signed
    // by a look-alike of the root: the list's copy is the one asked about.
    QTest::newRow("authority revoked, a look-alike copy in the file")
        << 11 << RevocationStatus::Revoked << "(certificato dell'autorità revocato: ";
}

void TestRevocation::authorityCertificateChecked()
{
    QFETCH(int, authority);
    QFETCH(RevocationStatus, status);
    QFETCH(QString, said);
    // 11 gives true and leaves index 1, the revoked intermediate; 0, 1 and 2 give false and stay
    // as they are.
    const bool inFile = authority > 10;
    authority %= 10;
    // The signer's own CRL is reachable and empty, so whatever goes wrong here comes from the
    // status of its authority.
    const KeyAndCert signer =
        issue(intermediates[authority], 0x9200 + authority, "Titolare",
              {{crlUrl(QStringLiteral("intermediate-%1.crl").arg(authority))}, {}});
    trevel::RevocationResult result;
    if (inFile) {
        // The root's name on a fresh key: by its issuer name the copy seems to belong under the
        // listed root, but its signature does not verify with that root's key.
        const KeyAndCert lookAlikeRoot = makeAuthority("Radice di prova");
        const KeyAndCert copy = lookAlikeOf(intermediates[authority], lookAlikeRoot);
        const QString file = root.filePath("lookalike.p7m");
        // The signing time is the very second that root.crl gives for the authority's revocation,
        // so the signature is not older than it and the file must come out Invalid.
        QVERIFY(writeBytes(file, ::signedAt(signer, copy.cert.get(), "contenuto\n", now - day)));
        const kv::sign::TrustList trust(trustFolder.toStdString());
        const kv::sign::Verification verification =
            kv::sign::verifySignedFile(file.toStdString(), std::nullopt, trust);
        QCOMPARE(int(verification.signers.size()), 1);
        result = verification.signers[0].revocation;
        QCOMPARE(kv::sign::verdictOf(verification), kv::sign::Verdict::Invalid);
    } else {
        // Its issuer from the list, as for a file that does not carry it.
        result = trevel::checkRevocation(signer.cert.get(), nullptr);
    }
    QVERIFY2(result.status == status, trevel::revocationText(result).c_str());
    QVERIFY2(QString::fromStdString(trevel::revocationText(result)).contains(said),
             trevel::revocationText(result).c_str());
}

void TestRevocation::vakifirmaVerify_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("options");
    // "closed": a proxy stored in vaki.ini; empty: none; "none": no ~/.vaki
    QTest::addColumn<QString>("proxyPort");
    QTest::addColumn<int>("exitCode");
    // Each of these texts must occur somewhere in the standard output; their order is not checked.
    QTest::addColumn<QStringList>("said");
    QTest::newRow("revoked before signing")
        << "before" << QStringList() << "" << 1
        << QStringList{"  Revoca: REVOCATO il ", "(chiave compromessa), CRL http://127.0.0.1:",
                       "la firma è successiva alla revoca", "Firma 1: NON VALIDA",
                       "Esito: il file contiene firme NON VALIDE"};
    QTest::newRow("revoked after signing")
        << "after" << QStringList() << "" << 0
        << QStringList{"  Revoca: REVOCATO il ", "la firma è anteriore alla revoca e resta valida",
                       "Esito: tutte le firme sono valide e gli emittenti fidati"};
    // Invalid for another reason: the signing time does not save it.
    QTest::newRow("revoked after signing, content altered")
        << "afteraltered" << QStringList() << "" << 1
        << QStringList{"  Revoca: REVOCATO il ", "; la firma è anteriore alla revoca\n",
                       "Firma 1: NON VALIDA"};
    QTest::newRow("not revoked") << "good" << QStringList() << "" << 0
                                 << QStringList{"  Revoca: non revocato (CRL http://127.0.0.1:",
                                                ", aggiornata al "};
    // vakifirma run before the program ever was: the cache makes ~/.vaki.
    QTest::newRow("not revoked, no ~/.vaki yet")
        << "good" << QStringList() << "none" << 0
        << QStringList{"  Revoca: non revocato (CRL http://127.0.0.1:"};
    QTest::newRow("not checkable")
        << "unreachable" << QStringList() << "" << 11
        << QStringList{"  Revoca: non verificabile: CRL http://127.0.0.1:",
                       "Firma 1: NON CONTROLLATA", "firme non controllate"};
    // The signature is later than the revocation and the exit code is 0 all the same: the option
    // leaves the question out, and the output has to say so.
    QTest::newRow("--no-revocation") << "before" << QStringList{"--no-revocation"} << "" << 0
                                     << QStringList{"Revoca dei certificati: non controllata "
                                                    "(--no-revocation, uso senza rete)",
                                                    "  Revoca: non controllata"};
    // Its distribution point is the file author's choice: never asked, and
    // the outcome is the untrusted issuer's, as with checking off.
    QTest::newRow("issuer not trusted")
        << "untrusted" << QStringList() << "" << 3
        << QStringList{"  Revoca: non controllata (emittente non fidato: ",
                       "Esito: tutte le firme sono valide, ma non tutti gli emittenti sono fidati"};
    // The CRL's server is up, so failing to reach it shows that the stored proxy was used and not
    // passed by.
    QTest::newRow("stored HTTP proxy unreachable")
        << "good" << QStringList() << "closed" << 11
        << QStringList{"  Revoca: non verificabile: CRL http://127.0.0.1:"};
}

void TestRevocation::vakifirmaVerify()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(QString, proxyPort);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    static long serial = 0x5000;
    ++serial;
    const QString name = QStringLiteral("cli-%1").arg(serial);
    std::vector<RevokedEntry> revoked;
    // Takes in "afteraltered" as well. The revocation lies two days back; signatures of the
    // "after" files are made three days ago and those of the others one day ago, on either side of
    // it.
    if (file == "before" || file.startsWith("after"))
        revoked.push_back({serial, now - 2 * day, 1});
    KeyAndCert cert = withCrl(serial, name, revoked);
    if (file == "unreachable")
        cert = issue(authority, serial, "Titolare",
                     {{QStringLiteral("http://127.0.0.1:%1/x.crl").arg(closedPort)}, {}});
    const KeyAndCert stranger = makeAuthority("Autorita sconosciuta");
    // Names the CRL that withCrl() has just published. It could be fetched, so a count of 0 below
    // means that it was not asked for.
    if (file == "untrusted")
        cert = issue(stranger, serial, "Titolare", {{crlUrl(name + ".crl")}, {}});
    const QString signedFile = root.filePath(name + ".p7m");
    QByteArray bytes = ::signedAt(cert, (file == "untrusted" ? stranger : authority).cert.get(),
                                  "contenuto\n", now - (file.startsWith("after") ? 3 : 1) * day);
    // One letter replaced by another of equal length: the DER lengths still fit, the file can be
    // read, and only the digest of the content is wrong.
    if (file == "afteraltered")
        bytes.replace("contenuto\n", "contenutO\n");
    QVERIFY(writeBytes(signedFile, bytes));

    const TempHome home;
    if (proxyPort != "none")
        QVERIFY(QDir().mkpath(home.vakiFolder()));
    if (proxyPort == "closed") {
        // In its own block because QSettings writes the file at the latest in its destructor, and
        // vakifirma has to find it complete.
        QSettings settings(home.vakiFolder() + "/vaki.ini", QSettings::IniFormat);
        settings.setValue("Settings/nameProxy", "127.0.0.1");
        settings.setValue("Settings/portProxy", QString::number(closedPort));
    }
    const QByteArray before = http.output();
    const VakifirmaRun run = runVakifirma(QStringList{"verify"} + options +
                                          QStringList{"--ca-dir", trustFolder, signedFile});
    QVERIFY2(run.finished, describe(run));
    QVERIFY2(run.exitCode == exitCode, describe(run));
    for (const QString& text : said)
        QVERIFY2(QString::fromUtf8(run.out).contains(text), describe(run));
    // The serial in the name is decimal: 0x5001 gives /cli-20481.crl. The log is cut at `before`,
    // so only requests of this run count.
    const int fetched = countOf(http.output().mid(before.size()), "/" + name.toLatin1() + ".crl");
    // True when the program should have reached the server itself: no stored proxy, checking on, a
    // URL that answers and a trusted issuer. Exactly one request and one kept file are then
    // expected, otherwise none.
    const bool direct = (proxyPort.isEmpty() || proxyPort == "none") &&
                        !options.contains("--no-revocation") && file != "unreachable" &&
                        file != "untrusted";
    QCOMPARE(fetched, direct ? 1 : 0);
    // Kept in the user's folder, not in the list's.
    QCOMPARE(QDir(home.vakiFolder() + "/crl").entryList(QDir::Files).size(), direct ? 1 : 0);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Checked for "none" alone, since in the other rows the test made the folder itself and its
    // permissions say nothing about the program.
    if (proxyPort == "none")
        QCOMPARE(QFile::permissions(home.vakiFolder()) & others, QFileDevice::Permissions());
}

// Puts the same certificates before the openssl command and the checker. If the two part, it shows
// whether the test bed or the checker is off, as openssl judges the bed's CRLs and answers
// independently.
void TestRevocation::opensslAgrees()
{
    X509_NAME* name = X509_get_subject_name(authority.cert.get());
    const KeyAndCert good = issue(authority, 0x6001, "Buono", {{crlUrl("peer.crl")}, {}});
    const KeyAndCert revoked = issue(authority, 0x6002, "Revocato", {{crlUrl("peer.crl")}, {}});
    QVERIFY(writeBytes(www("peer.crl"),
                       makeCrl(authority, name, {{0x6002, now - day, 1}}, now - 3600, now + day)));
    QProcess tool;
    // `openssl verify` gets the CRL as PEM further down, while the server needs it in DER, so it
    // is converted once here.
    tool.start("openssl", {"crl", "-inform", "DER", "-in", www("peer.crl"), "-out",
                           root.filePath("peer-crl.pem")});
    QVERIFY(tool.waitForFinished() && tool.exitCode() == 0);

    // Returns the output and does not look at the exit code, because for the revoked certificate a
    // failure is what is expected.
    const auto opensslVerify = [&](const KeyAndCert& cert, const QString& file) {
        writeBytes(root.filePath(file), pemOf(cert.cert.get()));
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start("openssl", {"verify", "-crl_check", "-CAfile", root.filePath("ca.pem"),
                                 "-CRLfile", root.filePath("peer-crl.pem"), root.filePath(file)});
        verify.waitForFinished();
        return verify.readAll();
    };
    const QByteArray peerGood = opensslVerify(good, "good.pem");
    const QByteArray peerRevoked = opensslVerify(revoked, "revoked.pem");
    qInfo("openssl verify -crl_check: %s / %s", peerGood.trimmed().constData(),
          peerRevoked.simplified().constData());
    QVERIFY2(peerGood.contains(": OK"), peerGood);
    QVERIFY2(peerRevoked.contains("certificate revoked"), peerRevoked);
    QCOMPARE(check(good).status, RevocationStatus::Good);
    QCOMPARE(check(revoked).status, RevocationStatus::Revoked);

    struct Asked
    {
        long serial;
        const ServerProcess* responder;
        const char* peerSays;
        RevocationStatus ours;
    };
    // openssl tells "unknown" from a response it cannot verify, while the checker reports both as
    // NotCheckable. 0x2006 is good in the index, so its refusal is due to the responder's
    // certificate.
    const Asked asked[] = {
        {0x2001, &issuerResponder, ": good", RevocationStatus::Good},
        {0x2002, &issuerResponder, ": revoked", RevocationStatus::Revoked},
        {0x2003, &issuerResponder, ": unknown", RevocationStatus::NotCheckable},
        {0x2006, &uncertifiedResponder, "Response Verify Failure", RevocationStatus::NotCheckable},
    };
    for (const Asked& one : asked) {
        const QString url = ocspUrl(*one.responder);
        const KeyAndCert cert = issue(authority, one.serial, "Titolare", {{}, {url}});
        const QString file = root.filePath(QStringLiteral("ocsp-%1.pem").arg(one.serial));
        QVERIFY(writeBytes(file, pemOf(cert.cert.get())));
        QProcess ocsp;
        ocsp.setProcessChannelMode(QProcess::MergedChannels);
        // ca.pem serves twice: as the issuer the question is about and as the root against which
        // the response's signer is verified.
        ocsp.start("openssl", {"ocsp", "-issuer", root.filePath("ca.pem"), "-cert", file, "-url",
                               url, "-CAfile", root.filePath("ca.pem")});
        // Only that the command ended is required; the uncertified responder makes it complain,
        // and its words are compared below.
        QVERIFY(ocsp.waitForFinished(20000));
        const QByteArray peer = ocsp.readAll();
        const trevel::RevocationResult ours = check(cert);
        qInfo("serial %lx: openssl ocsp: %s | ours: %s", one.serial, peer.simplified().constData(),
              trevel::revocationText(ours).c_str());
        QVERIFY2(peer.contains(one.peerSays), peer);
        QCOMPARE(ours.status, one.ours);
    }
}

// Supplies main() with a QCoreApplication, so the tests need no display. The .moc file is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestRevocation)
#include "tst_revocation.moc"
