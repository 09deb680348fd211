/*
 * Tests the library's trust decision from outside: a certificate list is written into a temporary
 * folder, the library is initialised on it, and certificates made in memory are put to it. The
 * authorities, the list and one issued certificate are built once before the tests, which then
 * only read them. Initialisation replaces library-wide state, so each test that asks about trust
 * starts with its own folder and its own initialisation. Answers are compared together with what
 * reaches the folder's log. Further tests cover the proxy settings and the logging wrappers, under
 * a temporary home.
 */
#include <climits>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "platform/trevel/calist.h"
#include "testcerts.h"
#include "tests/support/temphome.h"
#include "trevel.h"
#include "trevel_testing.h"
#include "verify/tv.h"

namespace {

// A working folder for init() with the given caCertsList (none when null).
class WorkFolder
{
public:
    // A null pointer leaves the folder without the file, which is a different case from an empty
    // list, where the file exists with zero bytes.
    explicit WorkFolder(const QByteArray* list)
    {
        if (list != nullptr)
            writeList(*list);
    }
    // Truncation makes the new text replace the old one even when it is shorter. Calling this
    // after init() changes the file behind the library's back.
    void writeList(const QByteArray& list)
    {
        QFile file(dir.path() + "/caCertsList");
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(list);
    }
    QByteArray path() const { return QFile::encodeName(dir.path()); }
    unsigned char init()
    {
        // init() wants a writable pointer, so it gets a local copy of the path, which lives only
        // for the call.
        QByteArray folder = path();
        // The leading :: selects the library's function; a bare init would name this member again.
        return ::init(folder.data(), nullptr, 2);
    }
    QByteArray log() const
    {
        // A log that was not created reads as empty, so isEmpty() on the result also covers a
        // library that wrote nothing at all.
        QFile file(dir.path() + "/trevel.log");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Removes the folder and its contents on destruction, so no list or log passes from one test
    // to the next.
    QTemporaryDir dir;
};

// Taken by value so that data() yields a writable buffer without touching the caller's bytes, and
// temporaries can be passed. The raw answer is returned: callers compare it with 1 or only with
// zero.
unsigned char trusted(QByteArray der)
{
    return trustedCA(reinterpret_cast<unsigned char*>(der.data()),
                     static_cast<unsigned long>(der.size()));
}

bool decodesAsCertificate(const QByteArray& der)
{
    // d2i_X509() advances the pointer it is given, hence the local cursor. Its end position is not
    // checked, so trailing bytes do not make this false.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &cursor, der.size());
    X509_free(cert);
    return cert != nullptr;
}

// Whether the certificate's public key decodes as a key.
bool keyDecodes(const QByteArray& der)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &cursor, der.size());
    // X509_get0_pubkey() lends a key owned by the certificate and gives null when the key bits do
    // not decode. The result is therefore taken before the certificate is freed.
    const bool decodes = cert != nullptr && X509_get0_pubkey(cert) != nullptr;
    X509_free(cert);
    return decodes;
}

// The markers are well formed and only the body fails to decode, so a reader finds a block here
// and has to count it as damaged.
const QByteArray damagedBlock = "-----BEGIN CERTIFICATE-----\n"
                                "MIIB!!!this is not base64 at all***\n"
                                "-----END CERTIFICATE-----\n";

} // namespace

// QtTest runs the private slots in declaration order after initTestCase(); a slot ending in _data
// supplies the rows for the slot it is named after. The slot trustedCA() hides the library
// function of that name, so members call ::trustedCA() or the helper trusted().
class TestVerify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trustedCA_data();
    void trustedCA();
    void refusesNullAndOversizedInput();
    void missingOrEmptyListTrustsNothing_data();
    void missingOrEmptyListTrustsNothing();
    void damagedEntryIsSkipped();
    void listInForceIsTheOneReadAtInit_data();
    void listInForceIsTheOneReadAtInit();
    void listNoticesOncePerInit();
    void failedInitTrustsNothing();
    void shippedListLoads();
    void proxySettersKeepCopies();
    void wrappersLog();

private:
    TestAuthority trustedAuthority;
    // Both renewed authorities are on the list under one name with different keys, so a name match
    // alone cannot settle which one signed.
    TestAuthority renewedOld;
    TestAuthority renewedNew;
    TestAuthority forger; // same name as trustedAuthority, other key
    TestAuthority stranger;
    // Holds trustedAuthority and the two renewed ones; forger and stranger are deliberately
    // absent.
    QByteArray list;
    QByteArray leaf;
};

void TestVerify::initTestCase()
{
    trustedAuthority = makeAuthority("Test CA 1");
    renewedOld = makeAuthority("Renewed CA");
    renewedNew = makeAuthority("Renewed CA");
    forger = makeAuthority("Test CA 1");
    stranger = makeAuthority("Other CA");
    // A failure here ends the setup and QtTest then skips the tests, so they can use these
    // pointers unchecked.
    QVERIFY(trustedAuthority.cert && renewedOld.cert && renewedNew.cert && forger.cert &&
            stranger.cert);
    // The old key comes before the new one: a certificate signed with the new key is accepted only
    // if the search goes on past the first authority of that name. The loose text between blocks
    // has to be skipped.
    list = "# trusted authorities of the tests\n\n" + toPem(trustedAuthority.cert.get()) +
           "Renewed CA, old key and new key:\n" + toPem(renewedOld.cert.get()) +
           toPem(renewedNew.cert.get());
    leaf = toDer(issueCertificate(trustedAuthority, "Mario Rossi").get());
    QVERIFY(!leaf.isEmpty());
}

void TestVerify::trustedCA_data()
{
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<bool>("expected");
    QTest::newRow("trusted issuer") << leaf << true;
    QTest::newRow("the authority itself") << toDer(trustedAuthority.cert.get()) << true;
    QTest::newRow("second authority of the same name")
        << toDer(issueCertificate(renewedNew, "Luigi Verdi").get()) << true;
    QTest::newRow("untrusted issuer")
        << toDer(issueCertificate(stranger, "Mario Rossi").get()) << false;
    QTest::newRow("forged signature under a trusted name")
        << toDer(issueCertificate(forger, "Mario Rossi").get()) << false;
    QByteArray altered = leaf;
    // Turns "Mario" into "Nario". The length stays the same, so the DER structure holds and the
    // signature is what no longer fits.
    altered[altered.indexOf("Mario Rossi")] = 'N';
    QTest::newRow("signed part altered after signing") << altered << false;
    QTest::newRow("trusted issuer, bytes after the certificate") << leaf + "trailing" << true;
    // Signed by the trusted authority, so only the decoding of the
    // certificate decides: what OpenSSL's certificate decoder takes is
    // trusted, what it refuses is not.
    const QByteArray noKey = resignedWith(trustedAuthority, leaf, [](QByteArray& toBeSigned) {
        // The subject's point, uncompressed (04), becomes 05: uncompressed
        // with a parity bit, which no decoder takes (07, hybrid, would be
        // taken for half of all keys).
        const qsizetype point = toBeSigned.indexOf(QByteArray("\x03\x42\x00\x04", 4));
        // Offset 3 is the fourth byte of the pattern, the 04 itself.
        if (point >= 0)
            toBeSigned[point + 3] = '\x05';
    });
    const QByteArray noTime = resignedWith(trustedAuthority, leaf, [](QByteArray& toBeSigned) {
        // The first validity date, a UTCTime, becomes an INTEGER.
        const qsizetype time = toBeSigned.indexOf(QByteArray("\x17\x0d", 2));
        // Only the tag changes; the length byte 0d still announces 13 bytes, so the enclosing
        // lengths stay right and just the type is wrong.
        if (time >= 0)
            toBeSigned[time] = '\x02';
    });
    QVERIFY(!noKey.isEmpty() && noKey != leaf && !noTime.isEmpty() && noTime != leaf);
    // Checks the premises of the two rows below: a change that missed its target would leave them
    // testing an ordinary certificate.
    QVERIFY(decodesAsCertificate(noKey) && !decodesAsCertificate(noTime));
    QVERIFY(keyDecodes(leaf) && !keyDecodes(noKey));
    // Expected to be trusted because the answer rests on the issuer's signature, not on whether
    // the subject's own key is usable.
    QTest::newRow("signed by a trusted authority, key bits that are no key") << noKey << true;
    QTest::newRow("signed by a trusted authority, a date that is no time") << noTime << false;
    QTest::newRow("garbage") << QByteArray("\x30\x82\xff\xffnot a certificate") << false;
    // The outer length now points ten bytes past the end of the buffer.
    QTest::newRow("truncated") << leaf.left(leaf.size() - 10) << false;
    QTest::newRow("PEM instead of DER") << toPem(trustedAuthority.cert.get()) << false;
    QTest::newRow("zero length") << QByteArray() << false;
}

void TestVerify::trustedCA()
{
    QFETCH(QByteArray, der);
    QFETCH(bool, expected);
    WorkFolder folder(&list);
    QCOMPARE(folder.init(), 1);
    QCOMPARE(trusted(der) != 0, expected);
    // Refusing a certificate is a normal answer, not a list problem, so the log stays empty in
    // every row.
    QVERIFY(folder.log().isEmpty());
}

void TestVerify::refusesNullAndOversizedInput()
{
    WorkFolder folder(&list);
    QCOMPARE(folder.init(), 1);
    QCOMPARE(::trustedCA(nullptr, 100), 0);
    QByteArray der = leaf;
    // A length beyond what d2i can take is refused before anything is read.
    QCOMPARE(::trustedCA(reinterpret_cast<unsigned char*>(der.data()), ULONG_MAX), 0);
    // The same bytes with their true length are accepted, so the refusal above came from the
    // length alone.
    QCOMPARE(trusted(der), 1);
}

void TestVerify::missingOrEmptyListTrustsNothing_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("notice");
    QTest::newRow("missing") << false << QByteArray() << QByteArray("cannot be read");
    QTest::newRow("empty") << true << QByteArray() << QByteArray("lists no certificate");
    QTest::newRow("comments only")
        << true << QByteArray("# nothing yet\n") << QByteArray("lists no certificate");
}

void TestVerify::missingOrEmptyListTrustsNothing()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, notice);
    WorkFolder folder(present ? &contents : nullptr);
    // A missing or empty list does not make init() fail; it shows in the answers and in the log.
    QCOMPARE(folder.init(), 1);
    QCOMPARE(trusted(leaf), 0);
    QCOMPARE(trusted(toDer(trustedAuthority.cert.get())), 0);
    // Read after the questions, since the list is decoded, and its notices written, at the first
    // of them.
    const QByteArray log = folder.log();
    QVERIFY2(log.contains(notice), log.constData());
    QVERIFY(log.contains("no certification authority is trusted"));
}

void TestVerify::damagedEntryIsSkipped()
{
    const QByteArray withDamage =
        toPem(renewedNew.cert.get()) + damagedBlock + toPem(trustedAuthority.cert.get());
    WorkFolder folder(&withDamage);
    QCOMPARE(folder.init(), 1);
    QCOMPARE(trusted(leaf), 1); // the block after the damaged one still counts
    QCOMPARE(trusted(toDer(issueCertificate(renewedNew, "x").get())), 1);
    QVERIFY2(folder.log().contains("1 damaged entries"), folder.log().constData());
}

// The list is decoded when first needed, but it is the one the folder held
// when init() was called, whatever happens to the file in between.
void TestVerify::listInForceIsTheOneReadAtInit_data()
{
    QTest::addColumn<QByteArray>("atInit");
    QTest::addColumn<QByteArray>("afterInit");
    QTest::addColumn<bool>("expected");
    QTest::newRow("emptied after init") << list << QByteArray() << true;
    QTest::newRow("filled after init") << QByteArray("# nothing yet\n") << list << false;
}

void TestVerify::listInForceIsTheOneReadAtInit()
{
    QFETCH(QByteArray, atInit);
    QFETCH(QByteArray, afterInit);
    QFETCH(bool, expected);
    WorkFolder folder(&atInit);
    QCOMPARE(folder.init(), 1);
    // Falls between init() and the first question, the moment at which a late read of the file
    // would reverse both expected answers.
    folder.writeList(afterInit);
    QCOMPARE(trusted(leaf) != 0, expected);
    QCOMPARE(folder.log().contains("lists no certificate"), !expected);
}

// A broken list is reported once for each init(), not once for each
// certificate asked about.
void TestVerify::listNoticesOncePerInit()
{
    const QByteArray damaged = damagedBlock + toPem(trustedAuthority.cert.get());
    WorkFolder folder(&damaged);
    QCOMPARE(folder.init(), 1);
    QCOMPARE(trusted(leaf), 1);
    QCOMPARE(trusted(leaf), 1);
    // A question refused for its null input must not add a notice either.
    QCOMPARE(::trustedCA(nullptr, 0), 0);
    QCOMPARE(folder.log().count("damaged entries"), 1);

    QCOMPARE(folder.init(), 1);
    QCOMPARE(trusted(leaf), 1);
    // The second init() brings its own notice and keeps the earlier log text, so the count goes
    // from 1 to 2.
    QCOMPARE(folder.log().count("damaged entries"), 2);
}

void TestVerify::failedInitTrustsNothing()
{
    WorkFolder folder(&list);
    QCOMPARE(folder.init(), 1);
    QCOMPARE(QByteArray::fromStdString(trevelFolder()), folder.path());
    QCOMPARE(trusted(leaf), 1);

    QCOMPARE(::init(nullptr, nullptr, 2), 0);
    // The list from the successful init() must not stay in force after a failed one.
    QCOMPARE(trusted(leaf), 0);
    QVERIFY(trevelFolder().empty());

    // Restores a working state, so the next failure again has trust to lose.
    QCOMPARE(folder.init(), 1);
    QByteArray missing = folder.path() + "/no such folder";
    QCOMPARE(::init(missing.data(), nullptr, 2), 0);
    // A folder that cannot be used is still remembered, unlike the null one above, which leaves
    // the name empty.
    QCOMPARE(QByteArray::fromStdString(trevelFolder()), missing);
    QCOMPARE(trusted(leaf), 0);
}

// The list the installation ships: every block decodes, and there is at
// least one authority to trust.
void TestVerify::shippedListLoads()
{
    const std::string path = VAKI_SOURCE_DIR "/data/caCertsList";
    const trevel::CaList shipped = trevel::loadCaList(path);
    QVERIFY(shipped.readable);
    QVERIFY(!shipped.authorities.empty());
    QCOMPARE(shipped.damaged, 0);

    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    WorkFolder folder(&contents);
    QCOMPARE(folder.init(), 1);
    QCOMPARE(trusted(leaf), 0); // decodes the list: its notices are written now
    QVERIFY2(!folder.log().contains("lists no certificate"), folder.log().constData());
    QVERIFY2(!folder.log().contains("damaged"), folder.log().constData());
}

void TestVerify::proxySettersKeepCopies()
{
    TempHome home;
    char host[] = "proxy.example.it";
    char user[] = "mario";
    char password[] = "segreto";
    QVERIFY(tvSetHTTPProxy(host, 3128, user, password) != 0);
    // Overwrites the caller's buffers after the call; settings that merely pointed at them would
    // now begin with X.
    host[0] = user[0] = password[0] = 'X';

    const TrevelProxySetting http = trevelHTTPProxy();
    QVERIFY(http.set);
    QCOMPARE(QByteArray::fromStdString(http.host), QByteArray("proxy.example.it"));
    QCOMPARE(http.port, 3128);
    QCOMPARE(QByteArray::fromStdString(http.user), QByteArray("mario"));
    QCOMPARE(QByteArray::fromStdString(http.password), QByteArray("segreto"));

    // Null strings are accepted and come back empty, while the setting still counts as set and
    // keeps its port.
    QVERIFY(tvSetSOCKSProxy(nullptr, 1080, nullptr, nullptr) != 0);
    const TrevelProxySetting socks = trevelSOCKSProxy();
    QVERIFY(socks.set);
    QVERIFY(socks.host.empty() && socks.user.empty() && socks.password.empty());
    QCOMPARE(socks.port, 1080);

    // A port that does not fit the library's int is no port, not a
    // truncated other number.
    char empty[] = "";
    // The value is 4294967376; cut to 32 bits it would become 80, a believable port, where 0 is
    // expected.
    tvSetHTTPProxy(empty, 0x100000000L + 80, empty, empty);
    QCOMPARE(trevelHTTPProxy().port, 0);
    // -1 fits an int, so it passes through unchanged.
    tvSetSOCKSProxy(empty, -1, empty, empty);
    QCOMPARE(trevelSOCKSProxy().port, -1);

    QVERIFY(home.log().isEmpty()); // the setters log nothing
}

void TestVerify::wrappersLog()
{
    TempHome home;
    WorkFolder folder(&list);
    QByteArray path = folder.path();
    QCOMPARE(tvInit_2(path.data(), nullptr, 2), 1u);
    QVERIFY(home.log().isEmpty()); // success is not logged

    QByteArray der = leaf;
    QCOMPARE(tvTrustedCA(der.data(), static_cast<unsigned int>(der.size())), 1u);
    QByteArray garbage = "garbage";
    QCOMPARE(tvTrustedCA(garbage.data(), static_cast<unsigned int>(garbage.size())), 0u);
    QCOMPARE(tvInit_2(nullptr, nullptr, 2), 0u);

    // trimmed() drops the final line break, which would otherwise add an empty fourth entry. Both
    // trust answers are logged, but of the two initialisations only the failed one.
    const QList<QByteArray> lines = home.log().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    const QString stamp = R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : )";
    QVERIFY(QRegularExpression(stamp + "tvTrustedCA tvTrustedCA: 1$").match(lines[0]).hasMatch());
    QVERIFY(QRegularExpression(stamp + "tvTrustedCA tvTrustedCA: 0$").match(lines[1]).hasMatch());
    QVERIFY(QRegularExpression(stamp + "tvInit_2 tvInit_2: 0$").match(lines[2]).hasMatch());
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
