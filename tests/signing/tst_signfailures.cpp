// What goes wrong: each failure leaves its number in ErrNum, no output file
// after a failed signing, and a signed file byte for byte as it was after a
// failed change.
#include <optional>

#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "cardlib/kvP11.h"
#include "signing/kvsign.h"
#include "signingbed.h"

namespace {

// The values index kOperationNames and go into the table as int. Being unscoped, they do both
// without extra machinery.
enum Operation { SignAttached, SignDetached, AddSigner, AddSignerDetached, CounterSign };
// Some situations come from the identifier and certificate that idFor() and certFor() choose.
// NotLoggedIn, SignFails, SearchFails and WriteFails are set up by the test itself, on the device
// or on the disk.
enum Situation {
    NotLoggedIn,
    CertificateWithoutKey,
    Expired,
    TooLongId,
    UnknownId,
    SignFails,
    SearchFails,
    WriteFails,
    KeyOfAnotherCertificate,
    LongerKeyThanCertificate
};

// In the order of Operation: CounterSign is 4 and gives "countersign". A new operation needs its
// name at the same place.
const char* const kOperationNames[] = {"sign", "sign detached", "add signer", "add signer detached",
                                       "countersign"};

// The identifier each situation signs with, and the counter-signer's
// certificate that goes with it.
QByteArray idFor(Situation situation)
{
    // The default is an identifier that signs normally. It serves the situations made on the
    // device or the disk, so the failure seen there comes from the situation and not from the key.
    switch (situation) {
    case CertificateWithoutKey:
        return "solocert";
    case Expired:
        return "scaduto";
    case UnknownId:
        return "nessuno";
    case TooLongId:
        // Refused whole: cut short it could name another key.
        return QByteArray(64, 'f');
    case KeyOfAnotherCertificate:
        return "altrachiave";
    case LongerKeyThanCertificate:
        return "grande";
    default:
        return "firma4096";
    }
}

// Only counter-signing passes a certificate of its own, so the other operations ignore this
// result. UnknownId and TooLongId also get the default, because there the identifier alone is what
// must be refused.
QString certFor(Situation situation)
{
    switch (situation) {
    case CertificateWithoutKey:
        return "late";
    case Expired:
        return "expired";
    // Both identifiers go with the 2048-bit certificate; what differs is the key the device signs
    // with, of the same length or longer.
    case KeyOfAnotherCertificate:
    case LongerKeyThanCertificate:
        return "sign2048";
    default:
        return "sign4096";
    }
}

} // namespace

// The rows log out, arm failures in the device or finalize the library. None of them restores
// anything: cleanup() does it after each row, so rows do not depend on their order.
class TestSignFailures : public QObject
{
    Q_OBJECT

private:
    std::optional<SigningBed> bed;

    // Lists names that contain .tmp, hidden ones included, in the bed's own folder. A stray file
    // under another name would not show here.
    QStringList leftovers() const
    {
        return QDir(bed->path(".")).entryList(QDir::Hidden | QDir::Files).filter(".tmp");
    }

private slots:
    void initTestCase()
    {
        bed.emplace();
        if (bed->skipped())
            QSKIP(qPrintable(bed->problem()));
        QVERIFY2(bed->problem().isEmpty(), qPrintable(bed->problem()));
    }
    // Qt calls this after each row, also after one that failed. Armed failures are dropped and the
    // device is opened again, so a row that logged out or finalized does not affect the next.
    void cleanup()
    {
        // Without a usable bed there is nothing to restore, and the lines below would dereference
        // an empty optional.
        if (!bed || bed->skipped())
            return;
        bed->shim().clear();
        QVERIFY(bed->reopen());
    }
    void cleanupTestCase()
    {
        // The library is finalized while the bed still exists; only then is the bed taken down.
        kvFinalize();
        bed.reset();
    }

    void failureLeavesFilesAlone_data()
    {
        // Both enums travel as int, so they need no metatype; the test casts them back.
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("situation");
        QTest::addColumn<qulonglong>("errNum");
        QTest::addColumn<QByteArray>("logLine");
        // An empty logLine, the default, means that the log is not checked for that row.
        auto row = [](Operation operation, Situation situation, const char* what,
                      unsigned long errNum, const char* logLine = "") {
            QTest::addRow("%s: %s", kOperationNames[operation], what)
                << int(operation) << int(situation) << qulonglong(errNum) << QByteArray(logLine);
        };
        for (Operation operation :
             {SignAttached, SignDetached, AddSigner, AddSignerDetached, CounterSign})
            row(operation, NotLoggedIn, "not logged in", KVERR_NOT_LOGGED_IN);
        // The same missing key is reported differently: signing gives its own number, adding a
        // signer gives KVERR_ADD_SIGNATURE, and counter-signing gives 1000. For the last two only
        // the log line tells what was wrong.
        row(SignAttached, CertificateWithoutKey, "certificate without key",
            KVERR_PRIVATE_KEY_NOT_FOUND);
        row(SignDetached, CertificateWithoutKey, "certificate without key",
            KVERR_PRIVATE_KEY_NOT_FOUND);
        row(AddSigner, CertificateWithoutKey, "certificate without key", KVERR_ADD_SIGNATURE,
            "count < 1 || nKeyToUse < 0");
        row(CounterSign, CertificateWithoutKey, "certificate without key", 1000,
            "count < 1 || nKeyToUse < 0");
        row(SignAttached, Expired, "expired certificate", KVERR_CERT_EXPIRED);
        row(AddSigner, Expired, "expired certificate", KVERR_CERT_EXPIRED);
        row(AddSignerDetached, Expired, "expired certificate", KVERR_CERT_EXPIRED);
        row(CounterSign, Expired, "expired certificate", KVERR_CERT_EXPIRED, "ERR_CERT_EXPIRED");
        // An identifier that is not on the device gets three different numbers from signing,
        // adding and counter-signing, so the rows cannot share one expectation.
        row(SignAttached, UnknownId, "unknown identifier", KVERR_PRIVATE_KEY_NOT_FOUND);
        row(AddSigner, UnknownId, "unknown identifier", KVERR_CKAID_NOT_FOUND);
        row(CounterSign, UnknownId, "unknown identifier", 1000, "count < 1 || nKeyToUse < 0");
        row(SignAttached, TooLongId, "identifier of 64 characters", KVERR_BAD_ARGUMENT);
        row(AddSigner, TooLongId, "identifier of 64 characters", KVERR_BAD_ARGUMENT);
        // CKR_DEVICE_ERROR is 0x30, the code in the log line. Signing and counter-signing pass it
        // on as the error number. The two ways of adding a signer replace it with
        // KVERR_ADD_SIGNATURE, and the device's code is then found only in the log.
        row(SignAttached, SignFails, "C_Sign fails", CKR_DEVICE_ERROR, "C_Sign, retcode:0x30");
        row(SignDetached, SignFails, "C_Sign fails", CKR_DEVICE_ERROR, "C_Sign, retcode:0x30");
        row(AddSigner, SignFails, "C_Sign fails", KVERR_ADD_SIGNATURE, "C_Sign, retcode:0x30");
        row(AddSignerDetached, SignFails, "C_Sign fails", KVERR_ADD_SIGNATURE,
            "C_Sign, retcode:0x30");
        row(CounterSign, SignFails, "C_Sign fails", CKR_DEVICE_ERROR, "C_Sign, retcode:0x30");
        // Unlike a failing C_Sign, a failing search reaches the caller as it is in all three
        // operations, also when adding a signer. CKR_FUNCTION_FAILED is 0x6.
        row(SignAttached, SearchFails, "C_FindObjectsInit fails", CKR_FUNCTION_FAILED,
            "C_FindObjectsInit, retcode:0x6");
        row(AddSigner, SearchFails, "C_FindObjectsInit fails", CKR_FUNCTION_FAILED,
            "C_FindObjectsInit, retcode:0x6");
        row(CounterSign, SearchFails, "C_FindObjectsInit fails", CKR_FUNCTION_FAILED,
            "C_FindObjectsInit, retcode:0x6");
        row(SignAttached, WriteFails, "disk full", KVERR_WRITE_CMS_FILE);
        row(AddSigner, WriteFails, "disk full", KVERR_WRITE_CMS_FILE);
        row(CounterSign, WriteFails, "disk full", KVERR_WRITE_CMS_FILE);
        // A detached signature is small: written in one piece, its failure
        // is the only one there is to see.
        row(SignDetached, WriteFails, "disk full", KVERR_WRITE_CMS_FILE);
        row(AddSignerDetached, WriteFails, "disk full", KVERR_WRITE_CMS_FILE);
        // The device signs with a key that is not the certificate's: caught
        // before the signature is written, whatever its length (a 4096-bit
        // key's does not even fit the signer its certificate announced).
        for (Operation operation :
             {SignAttached, SignDetached, AddSigner, AddSignerDetached, CounterSign}) {
            // Two rows for each of the five operations. All expect the same number and log line,
            // so a mismatch has to be noticed on every path that signs.
            row(operation, KeyOfAnotherCertificate, "another key, same length",
                KVERR_KEY_CERT_MISMATCH,
                "the device's signature does not verify with the certificate's key");
            row(operation, LongerKeyThanCertificate, "4096-bit key, 2048-bit certificate",
                KVERR_KEY_CERT_MISMATCH,
                "the device's signature does not verify with the certificate's key");
        }
    }
    void failureLeavesFilesAlone()
    {
        QFETCH(int, operation);
        QFETCH(int, situation);
        QFETCH(qulonglong, errNum);
        QFETCH(QByteArray, logLine);

        const QString content = bed->path("contenuto.bin");
        // Large enough that an attached file passes the 100000-byte limit of the disk-full rows
        // long before it is complete.
        QVERIFY(writeFile(content, QByteArray(400000, 'q')));
        const bool detached = operation == SignDetached || operation == AddSignerDetached;
        const QString out = bed->path("uscita.p7m");
        // The rows share one output path. A file left by the row before would make a failed
        // signing look as if it had written something.
        QFile::remove(out);
        QByteArray contentPath = content.toLocal8Bit(), outPath = out.toLocal8Bit();
        const bool changing = operation != SignAttached && operation != SignDetached;
        // The file to be changed is made with firma while the device is logged in, no failure is
        // armed and no size limit holds. Moving this below the set-up would make the preparation
        // fail and not the change.
        if (changing)
            QCOMPARE(signFileSigningTime(QByteArray("firma").data(), contentPath.data(),
                                         outPath.data(), detached, nullptr),
                     0);
        // Used only by the changing operations; for plain signing the file does not exist yet.
        const QByteArray before = readFile(out);

        const Situation why = Situation(situation);
        if (why == NotLoggedIn)
            QVERIFY(bed->reopen(false));
        if (why == SignFails || why == SearchFails) {
            // The failure is armed before the device is opened again, and the opening must still
            // succeed. What fails afterwards is therefore the operation under test.
            bed->shim().fail(why == SignFails ? "C_Sign" : "C_FindObjectsInit",
                             why == SignFails ? CKR_DEVICE_ERROR : CKR_FUNCTION_FAILED);
            QVERIFY(bed->reopen());
        }
        // An optional, so the limit can begin in one row only and be ended by hand before the
        // checks.
        std::optional<FileSizeLimit> limit;
        if (why == WriteFails)
            limit.emplace(detached ? 1000 : 100000);

        QByteArray id = idFor(why);
        // The counter-signer's certificate, matched to the identifier above.
        QByteArray counterSigner = readFile(SigningBed::certs() + "/" + certFor(why) + ".der");
        // The signer to be counter-signed, found by its certificate. It has to be sign2048,
        // because firma signed the prepared file.
        QByteArray counterSigned = readFile(SigningBed::certPem("sign2048"));
        int rv = 0;
        switch (Operation(operation)) {
        case SignAttached:
        case SignDetached:
            rv = signFileSigningTime(id.data(), contentPath.data(), outPath.data(), detached,
                                     nullptr);
            break;
        case AddSigner:
            rv = kvAddSignLite(id.data(), outPath.data());
            break;
        // The detached variant also needs the content, since the signed file does not hold it.
        case AddSignerDetached:
            rv = kvAddSignDetached(id.data(), outPath.data(), contentPath.data());
            break;
        case CounterSign:
            rv = kvAddCounterSignLite(counterSigner.data(), counterSigner.size(), id.data(),
                                      outPath.data(), counterSigned.data());
            break;
        }
        // Ended right after the call, so the checks below do not run under it.
        limit.reset();

        // The result is -1 for every kind of failure; only the error number tells them apart.
        QCOMPARE(rv, -1);
        QCOMPARE(qulonglong(kvGetErrNum()), errNum);
        // A failed change is held to the old bytes, a failed signing to no output at all. The
        // files are compared with ==, so a failure prints a short message and not the contents of
        // a file of some 400000 bytes.
        if (changing)
            QVERIFY2(readFile(out) == before, "the signed file changed");
        else
            QVERIFY2(!QFile::exists(out), "an output file was left behind");
        // The output path alone would not show a temporary file left beside it.
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(' ')));
        if (!logLine.isEmpty())
            QVERIFY2(bed->log().contains(logLine), bed->log().constData());
    }

    // An input that is missing or not a file (its size is not known before
    // it is read) is refused, and nothing is written.
    void inputNotAFile_data()
    {
        // The three inputs fail for different reasons but share one number. A folder exists
        // without being a file, and /dev/zero opens and reads without end, so a call that tried to
        // read it whole would not return.
        QTest::addColumn<QString>("input");
        QTest::newRow("missing") << "/nonexistent/vaki-input";
        QTest::newRow("folder") << QDir::tempPath();
        QTest::newRow("device") << "/dev/zero";
    }
    void inputNotAFile()
    {
        QFETCH(QString, input);
        const QString out = bed->path("nessun-input.p7m");
        QFile::remove(out);
        QByteArray inPath = input.toLocal8Bit(), outPath = out.toLocal8Bit();
        QCOMPARE(kvSignFile(QByteArray("firma").data(), inPath.data(), outPath.data()), -1);
        // The cast is needed because QCOMPARE wants both sides to have the same type.
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_OPEN_INPUT));
        QVERIFY(!QFile::exists(out));
        QVERIFY(leftovers().isEmpty());
    }

    // Files that are not signed files are refused and left alone.
    void notASignedFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("non sono una firma\n");
        QTest::newRow("base-64 of text") << QByteArray("bm9uIHNvbm8gdW5hIGZpcm1h\n");
        // Well-formed DER, but a certificate and not a signed message: being readable as DER is
        // not enough.
        QTest::newRow("a certificate") << readFile(SigningBed::certs() + "/sign2048.der");
        // The header announces ffff, that is 65535 bytes, and the signed-data identifier is right,
        // but the file ends after 16 bytes. The start alone must not get it accepted.
        QTest::newRow("cut short") << QByteArray::fromHex("3082ffff06092a864886f70d010702a0");
    }
    void notASignedFile()
    {
        QFETCH(QByteArray, bytes);
        const QString path = bed->path("nonfirmato.p7m");
        QVERIFY(writeFile(path, bytes));
        QByteArray pathBytes = path.toLocal8Bit();
        // The identifier is a good one and the device is logged in, so the refusal can only come
        // from the file. All rows expect the same number.
        QCOMPARE(kvAddSignLite(QByteArray("firma").data(), pathBytes.data()), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_UNPACK_CMS));
        QVERIFY(readFile(path) == bytes);
        QVERIFY(leftovers().isEmpty());
    }

    // Without a login nothing is signed; without a session or a module the
    // certificate cannot be read, and says why.
    void deviceStates()
    {
        // The hash is a ready-made 32-byte digest, the size of SHA-256. Both output buffers have
        // the full size that the library's constants name.
        QByteArray id("firma"), hash(32, '\x11'), signature(kvSignatureMax, '\0');
        QByteArray algorithm("SHA256"), format("DER");
        QByteArray out(kvCertPemMax, '\0');
        QVERIFY(bed->reopen(false));
        QCOMPARE(kvSignHash(id.data(), hash.data(), signature.data(), algorithm.data()), -1);
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_NOT_LOGGED_IN));
        // Reading a certificate needs an open session but no login, so in this state it still
        // returns a positive length.
        QVERIFY(kvGiveMeCert(format.data(), id.data(), out.data(), out.size()) > 0);
        // Closes the library on purpose. The same call that just worked must now fail with a
        // number of its own, and cleanup() opens the device again afterwards.
        kvFinalize();
        QCOMPARE(kvGiveMeCert(format.data(), id.data(), out.data(), out.size()), -1);
        QCOMPARE(kvGetErrNum(), 1080UL);
    }

    // Signing a hash: the key is found among more keys than one search
    // call returns, and a 4096-bit key's 512-byte signature is whole.
    void signHashWithManyKeys_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<int>("length");
        // Nine further keys, extra1 to extra9, each looked up by name. All are checked against the
        // sign2048 certificate, whose 2048-bit key gives 2048 / 8 = 256 bytes.
        for (int n = 1; n <= 9; ++n)
            QTest::addRow("extra%d", n)
                << QByteArray("extra" + QByteArray::number(n)) << "sign2048" << 256;
        QTest::newRow("4096") << QByteArray("firma4096") << "sign4096" << 512;
    }
    void signHashWithManyKeys()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, cert);
        QFETCH(int, length);
        QByteArray hash(32, '\x5a');
        QByteArray signature(kvSignatureMax, '\0');
        QByteArray algorithm("SHA256");
        // On success the result is the signature's length in bytes, and the verification below
        // uses it.
        QCOMPARE(kvSignHash(id.data(), hash.data(), signature.data(), algorithm.data()), length);

        const QByteArray pem = readFile(SigningBed::certPem(cert));
        // The BIO reads pem's memory without copying it, so pem has to outlive it. The smart
        // pointers free everything when a check returns early.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()),
                                                      BIO_free);
        std::unique_ptr<X509, decltype(&X509_free)> x509(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
        QVERIFY(x509);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> verify(
            EVP_PKEY_CTX_new(X509_get0_pubkey(x509.get()), nullptr), EVP_PKEY_CTX_free);
        QCOMPARE(EVP_PKEY_verify_init(verify.get()), 1);
        // Must follow verify_init. It tells OpenSSL that the 32 bytes are a SHA-256 digest, so the
        // algorithm identifier inside the signature is checked as well.
        QCOMPARE(EVP_PKEY_CTX_set_signature_md(verify.get(), EVP_sha256()), 1);
        // Compared with 1 and not merely tested for non-zero: a wrong signature gives 0, and other
        // errors can give a negative value.
        QCOMPARE(EVP_PKEY_verify(verify.get(), reinterpret_cast<unsigned char*>(signature.data()),
                                 length, reinterpret_cast<unsigned char*>(hash.data()), 32),
                 1);
    }

    // The signature goes to the caller only when it fits: the buffer's
    // capacity, and kvSignatureMax (a key up to 4096 bits) for every caller.
    // A refused signature leaves every byte of the buffer as it was, and
    // the device ready for the next signature.
    void signHashIntoABoundedBuffer_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("capacity"); // -1: kvSignHash, kvSignatureMax bytes
        QTest::addColumn<int>("result");
        QTest::addColumn<qulonglong>("errNum");
        // 2048 bits make 256 bytes, so 256 is the smallest capacity that works and 255 the largest
        // that fails. The 4096-bit rows do the same with 512 and 511.
        QTest::newRow("2048-bit key, room for it") << QByteArray("firma") << 256 << 256 << 0ULL;
        QTest::newRow("2048-bit key, one byte short")
            << QByteArray("firma") << 255 << -1 << qulonglong(KVERR_BUFFER_OVERFLOW);
        QTest::newRow("4096-bit key, room for it") << QByteArray("firma4096") << 512 << 512 << 0ULL;
        QTest::newRow("4096-bit key, one byte short")
            << QByteArray("firma4096") << 511 << -1 << qulonglong(KVERR_BUFFER_OVERFLOW);
        QTest::newRow("4096-bit key, kvSignHash") << QByteArray("firma4096") << -1 << 512 << 0ULL;
        // 4104 bits make 513 bytes, one more than the largest signature allowed. The next row
        // offers 1024 bytes and is refused with the same number: the limit on the key holds even
        // where the buffer has room.
        QTest::newRow("4104-bit key, kvSignHash")
            << QByteArray("lunga") << -1 << -1 << qulonglong(CKR_KEY_SIZE_RANGE);
        QTest::newRow("4104-bit key, room for it")
            << QByteArray("lunga") << 1024 << -1 << qulonglong(CKR_KEY_SIZE_RANGE);
        // Uses -2 because the table keeps -1 for the call without a capacity.
        QTest::newRow("negative capacity")
            << QByteArray("firma") << -2 << -1 << qulonglong(KVERR_BAD_ARGUMENT);
    }
    void signHashIntoABoundedBuffer()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, capacity);
        QFETCH(int, result);
        QFETCH(qulonglong, errNum);
        QByteArray hash(32, '\x3c'), algorithm("SHA256");
        // The buffer is larger than what the call is told: bytes past the
        // capacity must stay untouched as well.
        const QByteArray untouched(2048, '\xee');
        // Shares its memory with untouched until data() is called; then it gets a copy of its own,
        // so the call cannot alter the pattern it is compared with.
        QByteArray signature = untouched;
        const int rv = capacity == -1
                           ? kvSignHash(id.data(), hash.data(), signature.data(), algorithm.data())
                           : kvSignHashSized(id.data(), hash.data(), signature.data(), capacity,
                                             algorithm.data());
        QCOMPARE(rv, result);
        QCOMPARE(qulonglong(kvGetErrNum()), errNum);
        // After a refusal all 2048 bytes must still be the pattern. After a success only those
        // from rv on must be, for example from byte 256 with a 2048-bit key.
        if (rv < 0)
            QVERIFY2(signature == untouched, "a refused signature was written");
        else
            QVERIFY(signature.mid(rv) == untouched.mid(rv));
        // Still able to sign: a refused key's operation was brought to its end.
        QByteArray next(kvSignatureMax, '\0');
        // Runs after every row, successful or refused, with a key known to work. A signing
        // operation left open on the device would make this second call fail.
        QCOMPARE(kvSignHash(QByteArray("firma").data(), hash.data(), next.data(), algorithm.data()),
                 256);
    }
};

// Each run builds its own test object. The result is qExec()'s, 0 when all tests passed.
int runSignFailureTests(int argc, char** argv)
{
    TestSignFailures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signfailures.moc"
