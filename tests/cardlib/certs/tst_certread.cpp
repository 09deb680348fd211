// Reading the certificates of a SoftHSM2 token through the PKCS#11 shim:
// records in search order with their common name, key usage and trust flag,
// the objects that end the reading, failing module calls, the report.
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <QtTest>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "certfixture.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/support/temphome.h"
#include "verify/tv.h"

namespace {

// Runs the certificate reader and the report against a throwaway token and compares what they
// return, what they log and the error number they leave. The tests that need a token fill it with
// fixture certificates, open the library's session on it and then call the reader. Because the
// module chooses the order of the objects, some tests first run a search of their own on that same
// session and take its order as the expected one. The environment is built before every data row
// and dropped after it, while the verification library is set up once for the whole run.
constexpr const char* kToken = "CNS";
constexpr const char* kSoPin = "73915824";
constexpr const char* kUserPin = "51842736";

// Members are built from top to bottom and destroyed in reverse, so the temporary home exists
// before the token store and the shim configuration and outlives them both.
struct Env
{
    TempHome home;
    SoftHsmToken hsm;
    ShimConfig shim;
};

// Hex of the first `length` bytes of the ID field, in the form idsInSearchOrder() gives. The
// caller must know the length: a one-byte ID 01 read with length 1 gives "01".
QByteArray idOf(const certData& record, std::size_t length)
{
    return QByteArray(reinterpret_cast<const char*>(record.id), int(length)).toHex();
}

// What the test certificates hold, as the records must show it.
struct Expected
{
    QByteArray commonName; // empty: no common name, all-zero field
    unsigned int keyUsage;
    // Compared only as zero or non-zero, so the reader may use any non-zero value for a trusted
    // certificate.
    unsigned int trusted;
};

// Keyed by the fixture name that certfixture::der() takes. Callers look rows up with at(), which
// throws on an unknown name, so a certificate added to readsEveryCertificate_data() needs a row
// here too.
const std::map<QString, Expected>& expectations()
{
    // The text is compared byte by byte: the utf8 row expects the single byte E8 for the accented
    // letter, not a two-byte UTF-8 sequence.
    static const std::map<QString, Expected> table = {
        {"old", {"ROSSI/MARIO/RSSMRA80A01H501U/123456", 0x40, 1}},
        {"new", {"ROSSI MARIO", 0xC0, 1}},
        {"noku", {"Mario Rossi", 0x00, 1}},
        {"tinit", {"VERDI GIUSEPPE", 0x40, 0}}, // issuer not in caCertsList
        {"nocn", {"", 0x80, 1}},
        {"utf8", {"Per\xE8 Test", 0x80, 1}},
    };
    return table;
}

// The IDs of the certificate objects in the order the module's search gives
// them, found with a search of our own on the library's session.
QList<QByteArray> idsInSearchOrder()
{
    // Needs the session that openTokenWith() opens, so it can only be called after it.
    CK_FUNCTION_LIST* p = kv::p11::functions();
    const CK_SESSION_HANDLE session = kv::p11::session();
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass{CKA_CLASS, &certificate, sizeof certificate};
    QList<QByteArray> ids;
    // A search that cannot start looks like an empty token; the callers therefore check the size
    // of the list before they use it.
    if (p->C_FindObjectsInit(session, &byClass, 1) != CKR_OK)
        return ids;
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG count = 0;
    // One handle is asked for at a time; the end of the search is a successful call that returns a
    // count of 0.
    while (p->C_FindObjects(session, &object, 1, &count) == CKR_OK && count == 1) {
        // Wide enough for the 65-byte ID of the "longid" row. The module puts the real length in
        // ulValueLen, and the array is cut to it before the conversion.
        QByteArray id(256, '\0');
        CK_ATTRIBUTE attribute{CKA_ID, id.data(), CK_ULONG(id.size())};
        p->C_GetAttributeValue(session, object, &attribute, 1);
        ids << id.left(int(attribute.ulValueLen)).toHex();
    }
    // A session holds one object search at a time: left open, this one would make the
    // C_FindObjectsInit of the next ReadAllCerts() fail.
    p->C_FindObjectsFinal(session);
    return ids;
}

// A session object of class certificate with any value, for what a token
// tool would refuse to store.
bool createCertificateObject(const QByteArray& value, const QByteArray& id)
{
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    // Used for two attributes: CKA_TOKEN false keeps the object in the session and off the token,
    // CKA_PRIVATE false makes it visible without a login.
    CK_BBOOL no = CK_FALSE;
    // An empty DER SEQUENCE: PKCS#11 wants a subject for an X.509 certificate object, and this is
    // the shortest well-formed one.
    QByteArray subject = QByteArray::fromHex("3000");
    // CK_ATTRIBUTE takes non-const pointers, so the template points into local copies that live
    // until C_CreateObject returns.
    QByteArray bytes = value;
    QByteArray idBytes = id;
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &certificate, sizeof certificate},
        {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
        {CKA_TOKEN, &no, sizeof no},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_SUBJECT, subject.data(), CK_ULONG(subject.size())},
        {CKA_VALUE, bytes.data(), CK_ULONG(bytes.size())},
        {CKA_ID, idBytes.data(), CK_ULONG(idBytes.size())},
    };
    CK_OBJECT_HANDLE object = 0;
    return kv::p11::functions()->C_CreateObject(kv::p11::session(), templ,
                                                sizeof templ / sizeof templ[0], &object) == CKR_OK;
}

// Cuts each line after its first " : ", so that tests compare messages without the prefix in front
// of them: "abc : text" has the separator at 3 and is kept from 6 on. Empty pieces, such as the
// one after the last newline, are dropped.
QStringList logLines(const QByteArray& log)
{
    QStringList lines;
    for (const QByteArray& line : log.split('\n'))
        if (!line.isEmpty())
            lines << QString::fromLatin1(line.mid(line.indexOf(" : ") + 3));
    return lines;
}

} // namespace

class TestCertRead : public QObject
{
    Q_OBJECT

private:
    // Optional so that init() can build a new environment for each row and cleanup() can choose
    // the moment it is destroyed.
    std::optional<Env> env;

    // A token holding the named test certificates, IDs 01, 02, ... in this
    // order, and a session on it.
    void openTokenWith(const QStringList& names)
    {
        QVERIFY2(env->hsm.initToken(kToken, kSoPin, kUserPin), qPrintable(env->hsm.lastError()));
        for (int i = 0; i < names.size(); ++i) {
            // Two hex digits, lower case as toHex() writes them: index 0 gives "01", index 9 gives
            // "0a". nameOfId() relies on this numbering.
            const QByteArray id = QByteArray::number(i + 1, 16).rightJustified(2, '0');
            QVERIFY2(env->hsm.writeCertificate(kToken, certfixture::der(names[i]), id, names[i]),
                     qPrintable(env->hsm.lastError()));
        }
        QCOMPARE(kvOpenSessionLite(ShimConfig::moduleName, 0), 0);
    }

    // Inverse of the numbering in openTokenWith(): "02" is 2, so index 1. Text that is no number
    // converts to 0 and so, like an ID beyond the list, gives an empty name.
    static QString nameOfId(const QStringList& names, const QByteArray& id)
    {
        const int index = id.toInt(nullptr, 16) - 1;
        return index >= 0 && index < names.size() ? names[index] : QString();
    }

private slots:
    // A skip here skips the whole class, since no test can do without the fixtures.
    void initTestCase()
    {
        if (!certfixture::available())
            QSKIP("test certificates missing: run tests/cardlib/certs/make-certs.sh");
        // The verification library trusts what the test list holds.
        QByteArray folder = certfixture::folder().toLocal8Bit();
        // The trust flags in expectations() depend on this list. The folder is held in a local
        // array because the call is given a writable pointer.
        QVERIFY(tvInit_2(folder.data(), nullptr, 2) != 0);
    }
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        // The error number outlives a test, so it is cleared to keep one row's failure out of the
        // next.
        ErrNum = 0;
    }
    void cleanup()
    {
        // The library is closed first, while the home, the token store and the shim configuration
        // it was opened with still exist.
        kvFinalize();
        env.reset();
    }

    void withoutSessionNothingIsRead()
    {
        // Starts with one record to show that a refused call neither clears the vector nor appends
        // to it.
        std::vector<certData> certs(1);
        ErrNum = 0;
        QCOMPARE(ReadAllCerts(certs), -1);
        QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_NOT_INITIALIZED));
        QCOMPARE(certs.size(), std::size_t(1));
        QCOMPARE(logLines(env->home.log()), QStringList{"ReadAllCerts token not initialized"});

        long length = 100;
        char report[100];
        QCOMPARE(kvFindCertsInfo(report, &length), -1);
        QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_NOT_INITIALIZED));
    }

    void readsEveryCertificate_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << QStringList();
        QTest::newRow("three") << QStringList{"new", "noku", "tinit"};
        QTest::newRow("no common name, UTF-8, old") << QStringList{"nocn", "utf8", "old"};
    }
    void readsEveryCertificate()
    {
        QFETCH(QStringList, names);
        openTokenWith(names);
        // The module need not list the objects in the order they were written, so the records are
        // matched by ID and not by position in `names`.
        const QList<QByteArray> order = idsInSearchOrder();
        QCOMPARE(order.size(), names.size());

        // Records are appended to what the vector holds.
        std::vector<certData> certs(1);
        // A pattern in every byte makes any write to the existing record show: an untouched
        // four-byte valueLen reads 0x5A5A5A5A.
        std::memset(&certs[0], 0x5A, sizeof certs[0]);
        ErrNum = 77;
        QCOMPARE(ReadAllCerts(certs), 0);
        QCOMPARE(certs.size(), std::size_t(names.size()) + 1);
        QCOMPARE(certs[0].valueLen, 0x5A5A5A5Au);
        if (names.isEmpty())
            QCOMPARE(ErrNum, 77UL); // nothing read, nothing touched

        for (int i = 0; i < names.size(); ++i) {
            const certData& record = certs[std::size_t(i) + 1];
            QCOMPARE(idOf(record, 1), order[i]); // in the order of the search
            const QString name = nameOfId(names, order[i]);
            const Expected& expected = expectations().at(name);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(record.value), int(record.valueLen)),
                     certfixture::der(name));
            // The whole field is checked: the one ID byte, then 63 zeros.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(record.id), 64),
                     QByteArray::fromHex(order[i]) + QByteArray(63, '\0'));
            // Reads up to the first zero byte, as a C caller would; the next check covers the rest
            // of the field. For "ROSSI MARIO" that is 11 characters and 501 zeros.
            QCOMPARE(QByteArray(record.subjectCN), expected.commonName);
            QCOMPARE(QByteArray(record.subjectCN, 512),
                     expected.commonName + QByteArray(512 - expected.commonName.size(), '\0'));
            QCOMPARE(record.keyUsage, expected.keyUsage);
            QCOMPARE(record.trusted != 0, expected.trusted != 0);
        }
        // One tvTrustedCA line per certificate, nothing else.
        const QStringList lines = logLines(env->home.log());
        QCOMPARE(lines.size(), names.size());
        for (const QString& line : lines)
            QVERIFY2(line.startsWith("tvTrustedCA "), qPrintable(line));
    }

    // An object the reader cannot take ends the reading: the records before
    // it stay, the search is closed (a second reading in the same session
    // starts again) and nothing is written out of bounds.
    void endsAtAnObjectItCannotTake_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("logged");

        QTest::newRow("not a certificate") << "garbage"
                                           << "ReadAllCerts errore SCDERtoPEM";
        QTest::newRow("DER over 16384 bytes")
            << "huge"
            << "ReadAllCerts C_GetAttributeValue, retcode: 0x0150";
        QTest::newRow("ID over 64 bytes") << "longid"
                                          << "ReadAllCerts C_GetAttributeValue, retcode: 0x0150";
        QTest::newRow("PEM over 16384 bytes") << "toobig"
                                              << "ReadAllCerts errore SCDERtoPEM";
    }
    void endsAtAnObjectItCannotTake()
    {
        QFETCH(QString, kind);
        QFETCH(QString, logged);

        const QStringList names{"new", "old"};
        openTokenWith(names);
        // 0b is not among the IDs 01 and 02 of the stored certificates, so the bad object can be
        // found by its ID. The long form is 65 bytes, one over the limit.
        const QByteArray badId = kind == "longid" ? QByteArray(65, '\x0b') : QByteArray("\x0b");
        // The garbage is only 900 bytes, well below the size limit, so it is refused for its
        // content. The "longid" row uses a good certificate, which leaves the ID as the only
        // reason to refuse.
        const QByteArray value = kind == "garbage"  ? QByteArray(900, '\x30')
                                 : kind == "longid" ? certfixture::der("noku")
                                                    : certfixture::der(kind);
        QVERIFY(createCertificateObject(value, badId));

        const QList<QByteArray> order = idsInSearchOrder();
        QCOMPARE(order.size(), 3);
        // The bad object may stand anywhere in the search, and its position is the number of
        // records expected. With the order 01, 0b, 02 it is 1: only 01 is read, although 02 is a
        // good certificate.
        const int before = int(order.indexOf(badId.toHex()));
        QVERIFY(before >= 0);

        for (int round = 0; round < 2; ++round) {
            std::vector<certData> certs;
            QCOMPARE(ReadAllCerts(certs), -1);
            QCOMPARE(int(certs.size()), before);
            for (int i = 0; i < before; ++i)
                QCOMPARE(idOf(certs[std::size_t(i)], 1), order[i]);
            QVERIFY2(env->home.log().contains(logged.toLatin1()), env->home.log().constData());
        }
    }

    void failingModuleCalls_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("logged");

        QTest::newRow("C_FindObjectsInit")
            << "C_FindObjectsInit" << 0 << "ReadAllCerts C_FindObjectsInit, retcode: 0x030";
        QTest::newRow("C_FindObjects")
            << "C_FindObjects" << 0 << "ReadAllCerts C_FindObjects, retcode: 0x030";
        QTest::newRow("C_GetAttributeValue")
            << "C_GetAttributeValue" << 0 << "ReadAllCerts C_GetAttributeValue, retcode: 0x030";
        // The one failure that comes after the reading: both records stay in the vector, yet the
        // call still returns -1.
        QTest::newRow("C_FindObjectsFinal")
            << "C_FindObjectsFinal" << 2 << "ReadAllCerts p->C_FindObjectsFinal, retcode: 0x030";
    }
    void failingModuleCalls()
    {
        QFETCH(QString, call);
        QFETCH(int, records);
        QFETCH(QString, logged);

        // Set before the session is opened, so the failure is already in place when the library
        // starts to use the module.
        env->shim.fail(call.toLatin1().constData(), CKR_DEVICE_ERROR);
        openTokenWith({"new", "noku"});
        std::vector<certData> certs;
        ErrNum = 77;
        QCOMPARE(ReadAllCerts(certs), -1);
        QCOMPARE(int(certs.size()), records);
        if (records == 0)
            QCOMPARE(ErrNum, 77UL); // the dialog tells its own message
        QVERIFY2(env->home.log().contains(logged.toLatin1()), env->home.log().constData());
    }

    void reportsEveryCertificate()
    {
        openTokenWith({"new", "tinit"});
        std::vector<char> report(65536, '#');
        // In and out: the capacity of the buffer going in, the length of the text without its
        // terminator coming out.
        long length = long(report.size());
        QCOMPARE(kvFindCertsInfo(report.data(), &length), 0);
        const QByteArray text(report.data());
        QCOMPARE(long(text.size()), length);
        QVERIFY(text.contains("CKA_ID: 01\nCKA_LABEL: new\n"));
        QVERIFY(text.contains("CKA_ID: 02\nCKA_LABEL: tinit\n"));
        QVERIFY(text.contains("Subject: C = IT, O = Ente Test, SN = VERDI"));
        QVERIFY(text.contains("Not After : Jun 30 12:00:00 2051 GMT"));
        QVERIFY(text.contains("Public-Key: (2048 bit)"));

        // Too small: nothing but an empty text, and the size it needs.
        std::vector<char> small(100, '#');
        // Declared smaller than the 100 bytes really there, so that a write past the declared size
        // lands in memory the test can inspect.
        long smallLength = 64;
        QCOMPARE(kvFindCertsInfo(small.data(), &smallLength), -1);
        QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_BUFFER_OVERFLOW));
        // The size asked for counts the terminator, unlike the length a successful call returns.
        QCOMPARE(smallLength, length + 1);
        QCOMPARE(small[0], '\0');
        QCOMPARE(QByteArray(small.data() + 1, 99), QByteArray(99, '#'));

        // The boundary case: exactly the size asked for above must be enough.
        std::vector<char> exact(std::size_t(length) + 1, '#');
        long exactLength = length + 1;
        QCOMPARE(kvFindCertsInfo(exact.data(), &exactLength), 0);
        QCOMPARE(QByteArray(exact.data()), text);

        long zero = 0;
        QCOMPARE(kvFindCertsInfo(exact.data(), &zero), -1);
        QCOMPARE(kvFindCertsInfo(nullptr, &exactLength), -1);
        QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_BAD_ARGUMENT));
    }
};

// Runs the class under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCertRead)
#include "tst_certread.moc"
