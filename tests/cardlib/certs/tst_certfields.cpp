// Field extraction from the test certificates made by make-certs.sh: both
// certificate generations, the tax-code rules, names, dates, serials, key
// usage, the UTF-8 decoding, refused input and the PEM conversion.
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <QtTest>

#include <openssl/evp.h>

#include "cardlib/kvP11.h"
#include "certfixture.h"
#include "tests/support/temphome.h"

namespace {

using TextExtractor = int (*)(unsigned char*, long, char*, long);

// Built once, on first use. Data rows name a function and the tests look it up with at(), so a
// misspelt name throws instead of being passed over. The refusal tests and the many-rounds test
// loop over the whole map, so an extractor added here is covered by them too.
const std::map<QString, TextExtractor>& textExtractors()
{
    static const std::map<QString, TextExtractor> table = {
        {"kvGetSubjectCN", kvGetSubjectCN}, {"kvGetIssuerCN", kvGetIssuerCN},
        {"kvGetSubjectDN", kvGetSubjectDN}, {"kvGetFirstName", kvGetFirstName},
        {"kvGetLastName", kvGetLastName},   {"kvGetPseudonym", kvGetPseudonym},
        {"kvGetCodFisc", kvGetCodFisc},
    };
    return table;
}

// The non-const data() detaches a shared array first, so the library gets bytes of its own and no
// other copy changes. The pointer holds only until the array is modified or destroyed.
unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// What an extractor left: its result and the text in a 256-byte buffer that
// started out filled with '#', as the details page hands it over.
struct Extraction
{
    // 0 or -1 from the extractor. -999 is set by extract itself when a guard byte changed, and so
    // matches no expected result.
    int result;
    QByteArray text;
};

// Must not occur in an expected text, or bytes left alone could not be told from bytes written.
constexpr char kFill = '#';

// Takes the certificate by value, so the caller's bytes stay as they are whatever the extractor
// does. The size must be at least 1, because the byte at size - 1 is set before the call.
Extraction extract(TextExtractor extractor, QByteArray cert, long size = 256)
{
    // Sixteen guard bytes follow the size that the extractor is told about; a write further out
    // than that would not be noticed.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 16, kFill);
    // Ends the filling inside the stated size. If the extractor writes nothing, the text reads as
    // 255 '#' for a size of 256, which is what untouched() returns.
    buffer[static_cast<std::size_t>(size) - 1] = '\0';
    const int result = extractor(bytes(cert), cert.size(), buffer.data(), size);
    // Nothing may be written past the size given.
    for (std::size_t i = static_cast<std::size_t>(size); i < buffer.size(); ++i)
        if (buffer[i] != kFill)
            return {-999, "written past the buffer"};
    return {result, QByteArray(buffer.data())};
}

// The text that extract reports when the buffer was left alone: one character fewer than the size,
// because the last byte is the terminator.
QByteArray untouched(long size = 256)
{
    return QByteArray(static_cast<int>(size) - 1, kFill);
}

// Goes through OpenSSL's digest interface on purpose instead of Qt's: the many-rounds test uses it
// to see that OpenSSL still works in this process. A failure gives an empty array, which matches
// no expected digest.
QByteArray sha256Hex(const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), digest, &length,
                   EVP_sha256(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<char*>(digest), static_cast<int>(length)).toHex();
}

// SCDERtoPEM is told the length of the data but not the room behind it, so the tests that convert
// a certificate give it a buffer of this full size.
constexpr unsigned int kPemBuffer = 16384;

} // namespace

// Table-driven checks of the C functions for certificates. QtTest calls init and cleanup around
// every data row, so each row starts with a log of its own and with ErrNum at zero. The library's
// state inside the process is not reset between rows; the last three tests depend on that state
// lasting.
class TestCertFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textFields_data();
    void textFields();
    void generationAndUsage_data();
    void generationAndUsage();
    void serialNumbers_data();
    void serialNumbers();
    void validityDates_data();
    void validityDates();
    void truncatesToTheBuffer_data();
    void truncatesToTheBuffer();
    void refusesWhatIsNotACertificate_data();
    void refusesWhatIsNotACertificate();
    void refusesBadOutputArguments();
    void logsDecodeFailuresUnderEachName_data();
    void logsDecodeFailuresUnderEachName();
    void decodeFromUtf8_data();
    void decodeFromUtf8();
    void pemConversion_data();
    void pemConversion();
    void pemConversionRefuses_data();
    void pemConversionRefuses();
    void thousandsOfExtractionsInOneProcess();
    void answersForTheBytesGivenNow();
    void ignoresSigpipe();

private:
    // Holds the log that the tests read back; being renewed for each row, it shows only the lines
    // of that row.
    std::unique_ptr<TempHome> home;
};

// A skip here keeps all other tests from running, their data functions included. Those index into
// the certificates and would otherwise work on empty arrays.
void TestCertFields::initTestCase()
{
    if (!certfixture::available())
        QSKIP("test certificates missing: run tests/cardlib/certs/make-certs.sh (needs openssl)");
}

// ErrNum is a global that keeps the last error, so a value left by an earlier row would fail the
// tests that expect it to stay zero.
void TestCertFields::init()
{
    home = std::make_unique<TempHome>();
    ErrNum = 0;
}

// Ends the old home here, because the assignment in init would construct the next one while the
// old one still existed.
void TestCertFields::cleanup()
{
    home.reset();
}

// Each row fixes both the result and the buffer, since the functions differ in what a failure
// leaves: "none" stands for a buffer not written to, "" for one that was emptied. For "pseudo",
// for example, the first name fails with an emptied buffer, while for "old" the pseudonym fails
// and leaves the filling in place.
void TestCertFields::textFields_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("text");

    const QByteArray none = untouched();
    // The text parameter is a QByteArray because a bare literal streamed into a row is stored as a
    // QString, which would not fit the column's type.
    auto row = [](const char* cert, const char* function, int result, const QByteArray& text) {
        QTest::addRow("%s %s", cert, function) << cert << function << result << text;
    };

    // Old generation: the person in the common name.
    row("old", "kvGetLastName", 0, "ROSSI");
    row("old", "kvGetFirstName", 0, "MARIO");
    row("old", "kvGetCodFisc", 0, "RSSMRA80A01H501U");
    row("old", "kvGetPseudonym", -1, none);
    row("old", "kvGetSubjectCN", 0, "ROSSI/MARIO/RSSMRA80A01H501U/123456");
    row("old", "kvGetIssuerCN", 0, "VaKi Test CA");
    row("old", "kvGetSubjectDN", 0, "C=IT,O=Ente Test,CN=ROSSI/MARIO/RSSMRA80A01H501U/123456");

    // New generation: the standard attributes, "IT:" dropped from the tax code.
    row("new", "kvGetLastName", 0, "ROSSI");
    row("new", "kvGetFirstName", 0, "MARIO");
    row("new", "kvGetCodFisc", 0, "RSSMRA80A01H501U");
    row("new", "kvGetPseudonym", -1, none);
    row("new", "kvGetSubjectCN", 0, "ROSSI MARIO");
    row("new", "kvGetSubjectDN", 0,
        "C=IT,O=Ente Test,SN=ROSSI,GN=MARIO,serialNumber=IT:RSSMRA80A01H501U,CN=ROSSI MARIO");

    // Current certificates: "TINIT-" is a prefix of six characters.
    row("tinit", "kvGetCodFisc", 0, "RSSMRA80A01H501U");
    row("tinit", "kvGetLastName", 0, "VERDI");
    row("tinit", "kvGetFirstName", 0, "GIUSEPPE");
    row("tinit", "kvGetIssuerCN", 0, "Altra CA di prova");

    // Pseudonymous signer: no tax code, the pseudonym instead of names.
    row("pseudo", "kvGetCodFisc", 0, "");
    row("pseudo", "kvGetPseudonym", 0, "ZRR001");
    row("pseudo", "kvGetFirstName", -1, "");
    row("pseudo", "kvGetLastName", -1, "");
    row("pseudo", "kvGetSubjectCN", 0, "Zorro");

    // Encryption only: no tax code; names still from the common name.
    row("enc", "kvGetCodFisc", -1, "");
    row("enc", "kvGetLastName", 0, "ROSSI");
    row("enc", "kvGetPseudonym", -1, none);

    // No KeyUsage: the tax code follows "serialNumber=" in the subject.
    row("noku", "kvGetCodFisc", 0, "RSSMRA80A01H501U");
    row("noku", "kvGetLastName", -1, "");
    row("noku", "kvGetPseudonym", -1, none);

    // Authentication certificate carrying "TINIT-" in the subject.
    row("auth", "kvGetCodFisc", 0, "RSSMRA80A01H501U");
    row("auth", "kvGetLastName", 0, "RSSMRA80A01H501U");
    row("auth", "kvGetFirstName", -1, "");

    // No common name, no serialNumber.
    row("nocn", "kvGetSubjectCN", -1, none);
    row("nocn", "kvGetCodFisc", 0, "");
    row("nocn", "kvGetSubjectDN", 0, "C=IT,O=Ente Senza Nome,OU=Prove");
    row("nocn", "kvGetIssuerCN", 0, "VaKi Test CA");

    // An issuer without a common name: success, the buffer left as it was.
    row("orphan", "kvGetIssuerCN", 0, none);
    row("orphan", "kvGetSubjectCN", 0, "Orfano");

    // Two "/" in a nonRepudiation common name: new generation, and without
    // serialNumber or surname there is no tax code and no last name.
    row("twoslash", "kvGetCodFisc", 0, "");
    row("twoslash", "kvGetLastName", -1, "");
    row("twoslash", "kvGetPseudonym", -1, none);
    // Three "/", the fourth field empty: still the old form.
    row("emptyfourth", "kvGetLastName", 0, "A");
    row("emptyfourth", "kvGetFirstName", 0, "B");
    row("emptyfourth", "kvGetCodFisc", 0, "C");
    row("emptyfourth", "kvGetPseudonym", -1, none);

    // One byte per character; the subject line keeps UTF-8.
    row("utf8", "kvGetSubjectCN", 0, "Per\xE8 Test");
    row("utf8", "kvGetSubjectDN", 0, "C=IT,O=Ente Test,CN=Per\xC3\xA8 Test");
    row("lone", "kvGetSubjectCN", 0, "ABC");
}

// The DER and the PEM form of a certificate must give the same answer. ErrNum has to stay zero in
// the rows with result -1 too: an attribute that is absent is not an error of decoding.
void TestCertFields::textFields()
{
    QFETCH(QString, cert);
    QFETCH(QString, function);
    QFETCH(int, result);
    QFETCH(QByteArray, text);

    const TextExtractor extractor = textExtractors().at(function);
    for (const QByteArray& encoded : {certfixture::der(cert), certfixture::pem(cert)}) {
        const Extraction got = extract(extractor, encoded);
        QCOMPARE(got.result, result);
        QCOMPARE(got.text, text);
        QCOMPARE(ErrNum, 0UL);
    }
}

// The usage value is the first byte of the X.509 KeyUsage bits: 0x80 is digitalSignature, 0x40
// nonRepudiation and 0x20 keyEncipherment, so "new" with 0xC0 has the first two. The
// nonRepudiation column is 1 exactly in the rows whose usage contains 0x40, and only such rows can
// be of the new generation. "old" and "emptyfourth" have the bit as well, yet count as old for the
// form of their common name.
void TestCertFields::generationAndUsage_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<int>("isNew");
    QTest::addColumn<int>("nonRepudiation");
    QTest::addColumn<int>("usage"); // -1: no KeyUsage, output left alone

    QTest::newRow("old") << "old" << 0 << 1 << 0x40;
    QTest::newRow("new") << "new" << 1 << 1 << 0xC0;
    QTest::newRow("tinit") << "tinit" << 1 << 1 << 0x40;
    QTest::newRow("pseudo") << "pseudo" << 1 << 1 << 0x40;
    QTest::newRow("enc") << "enc" << 0 << 0 << 0x20;
    QTest::newRow("noku") << "noku" << 0 << 0 << -1;
    QTest::newRow("auth") << "auth" << 0 << 0 << 0x80;
    QTest::newRow("two slashes") << "twoslash" << 1 << 1 << 0x40;
    QTest::newRow("three slashes, empty fourth") << "emptyfourth" << 0 << 1 << 0x40;
}

void TestCertFields::generationAndUsage()
{
    QFETCH(QString, cert);
    QFETCH(int, isNew);
    QFETCH(int, nonRepudiation);
    QFETCH(int, usage);

    // Differs from every usage in the table, so a byte that was not written cannot pass for a real
    // value. A missing KeyUsage is still a success: the call returns 0 and leaves this value in
    // place.
    constexpr unsigned char kUntouched = 0x5A;
    for (QByteArray encoded : {certfixture::der(cert), certfixture::pem(cert)}) {
        QCOMPARE(kvIsNewCertificate(bytes(encoded), encoded.size()), isNew);
        QCOMPARE(kvIsNonRepudiation(bytes(encoded), encoded.size()), nonRepudiation);
        unsigned char mode = kUntouched;
        QCOMPARE(kvGetUsageMode(bytes(encoded), encoded.size(), mode), 0);
        QCOMPARE(int(mode), usage < 0 ? int(kUntouched) : usage);
    }
}

// The certificates are loaded here and not in the test, because the last row needs one with
// altered bytes that exists in no file. A serial of more than four bytes of magnitude is refused,
// and the output keeps its starting value.
void TestCertFields::serialNumbers_data()
{
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<QByteArray>("pem"); // empty: DER only
    QTest::addColumn<int>("result");
    QTest::addColumn<qulonglong>("serial");

    // The same number that serialNumbers puts into its variable before the call; the two have to
    // change together.
    constexpr qulonglong kUntouched = 4242;
    auto row = [](const char* name, const char* cert, int result, qulonglong serial) {
        QTest::newRow(name) << certfixture::der(cert) << certfixture::pem(cert) << result << serial;
    };
    row("20 bytes", "old", -1, kUntouched);
    row("3 bytes", "new", 0, 0x0A0B0C);
    row("1 byte", "tinit", 0, 0x77);
    row("2 bytes", "pseudo", 0, 0x0101);
    row("4 bytes, high bit clear", "serial4low", 0, 0x7FFFFFFF);
    // Five DER content bytes, but four of magnitude: still a number.
    row("4 bytes, high bit set", "serial4high", 0, 0x80000000);
    row("5 bytes", "serial5", -1, kUntouched);

    // 02 03 8A 0B 0C: a negative serial comes back as a negative long.
    QByteArray negative = certfixture::der("new");
    // Finds the serial by its DER encoding: tag 02, length 03, then the value 0A 0B 0C. The length
    // of 5 is given explicitly, so the pattern does not depend on a terminator.
    const int at = negative.indexOf(QByteArray("\x02\x03\x0A\x0B\x0C", 5));
    QVERIFY(at > 0);
    // Skips tag and length to reach the first byte of the value. Setting its top bit makes the
    // number negative: 8A0B0C in three bytes is 0x8A0B0C - 0x1000000 = -0x75F4F4. The signature no
    // longer matches, which does not matter for reading fields.
    negative[at + 2] = '\x8A';
    // Cast to unsigned long first, the type of the library's output, so the expected value wraps
    // at the same width: 0xFFFFFFFFFF8A0B0C where long has 64 bits. The PEM column stays empty, as
    // there is no PEM form of the altered bytes.
    QTest::newRow("3 bytes, negative")
        << negative << QByteArray() << 0 << qulonglong(static_cast<unsigned long>(-0x75F4F4L));
}

void TestCertFields::serialNumbers()
{
    QFETCH(QByteArray, der);
    QFETCH(QByteArray, pem);
    QFETCH(int, result);
    QFETCH(qulonglong, serial);

    // The loop skips empty forms, so without this check a missing certificate would pass untested.
    QVERIFY(!der.isEmpty());
    for (QByteArray encoded : {der, pem}) {
        if (encoded.isEmpty())
            continue;
        unsigned long value = 4242;
        QCOMPARE(kvX509GetSerial(bytes(encoded), encoded.size(), &value), result);
        QCOMPARE(qulonglong(value), serial);
        // A serial that is too long gives -1 but sets no error number.
        QCOMPARE(ErrNum, 0UL);
    }
}

void TestCertFields::validityDates_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QByteArray>("notBefore");
    QTest::addColumn<QByteArray>("notAfter");

    // UTCTime 991231120000Z is 1999, 250131235959Z is 2025.
    QTest::newRow("UTCTime both centuries")
        << "old" << QByteArray("19991231120000") << QByteArray("20250131235959");
    QTest::newRow("UTCTime") << "new" << QByteArray("20240101000000")
                             << QByteArray("20341231235959");
    // After 2049 validity is a GeneralizedTime: the year is 2051, not 2020.
    QTest::newRow("GeneralizedTime 2051")
        << "tinit" << QByteArray("20240101000000") << QByteArray("20510630120000");
}

// Each date goes into 16 bytes filled beforehand: 0 to 13 take the digits, 14 the terminator, and
// 15 has to keep the filling.
void TestCertFields::validityDates()
{
    QFETCH(QString, cert);
    QFETCH(QByteArray, notBefore);
    QFETCH(QByteArray, notAfter);

    for (QByteArray encoded : {certfixture::der(cert), certfixture::pem(cert)}) {
        char from[16];
        char to[16];
        std::memset(from, kFill, sizeof from);
        std::memset(to, kFill, sizeof to);
        QCOMPARE(kvGetCertDate(bytes(encoded), encoded.size(), from, to), 0);
        QCOMPARE(QByteArray(from), notBefore);
        QCOMPARE(QByteArray(to), notAfter);
        QCOMPARE(from[15], kFill); // 14 digits and the terminator, no more
        QCOMPARE(to[15], kFill);
    }
}

// The size includes the terminator, so 4 leaves room for "ROS" and 8 for the seven characters
// "C=IT,O=". A shortened text still counts as success. With size 1 there is room for the
// terminator alone, and the result is an empty text.
void TestCertFields::truncatesToTheBuffer_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("common name in 4") << "kvGetSubjectCN" << 4 << QByteArray("ROS");
    QTest::newRow("common name in 1") << "kvGetSubjectCN" << 1 << QByteArray();
    QTest::newRow("issuer in 5") << "kvGetIssuerCN" << 5 << QByteArray("VaKi");
    QTest::newRow("subject in 8") << "kvGetSubjectDN" << 8 << QByteArray("C=IT,O=");
    QTest::newRow("tax code in 7") << "kvGetCodFisc" << 7 << QByteArray("RSSMRA");
    QTest::newRow("last name in 3") << "kvGetLastName" << 3 << QByteArray("RO");
    QTest::newRow("first name in 2") << "kvGetFirstName" << 2 << QByteArray("M");
    // The details page and the reader pass 256 and 128 bytes: all fits.
    QTest::newRow("common name in 128")
        << "kvGetSubjectCN" << 128 << QByteArray("ROSSI/MARIO/RSSMRA80A01H501U/123456");
}

// All sizes run on the "old" certificate. That nothing is written beyond the size is checked
// inside extract, whose guard bytes start right after it.
void TestCertFields::truncatesToTheBuffer()
{
    QFETCH(QString, function);
    QFETCH(int, size);
    QFETCH(QByteArray, text);

    const Extraction got = extract(textExtractors().at(function), certfixture::der("old"), size);
    QCOMPARE(got.result, 0);
    QCOMPARE(got.text, text);
}

// Every kind of unusable input has to end in the same error, whether it is no certificate at all,
// a DER or PEM form cut short, or a PEM with a damaged body.
void TestCertFields::refusesWhatIsNotACertificate_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qulonglong>("error");

    const QByteArray der = certfixture::der("old");
    QByteArray pem = certfixture::pem("old");
    // The tenth character of the first base-64 line; the marker lines stay intact, so the input is
    // still recognised as PEM and fails in its body.
    pem[pem.indexOf('\n') + 10] = '*'; // a character outside base 64

    QTest::newRow("empty") << QByteArray("") << qulonglong(KVERR_READ_TOKEN_CERT);
    QTest::newRow("text") << QByteArray("questo non e' un certificato")
                          << qulonglong(KVERR_READ_TOKEN_CERT);
    QTest::newRow("truncated DER") << der.left(der.size() / 2) << qulonglong(KVERR_READ_TOKEN_CERT);
    QTest::newRow("broken PEM") << pem << qulonglong(KVERR_READ_TOKEN_CERT);
    QTest::newRow("PEM without its end")
        << certfixture::pem("old").left(300) << qulonglong(KVERR_READ_TOKEN_CERT);
    // These two headers announce an encrypted body, for which a PEM reader would need a pass
    // phrase. The call has to come back with the ordinary refusal.
    QTest::newRow("encrypted PEM") << QByteArray("-----BEGIN CERTIFICATE-----\n"
                                                 "Proc-Type: 4,ENCRYPTED\n"
                                                 "DEK-Info: AES-128-CBC,"
                                                 "00112233445566778899AABBCCDDEEFF\n\n"
                                                 "AAAA\n-----END CERTIFICATE-----\n")
                                   << qulonglong(KVERR_READ_TOKEN_CERT);
}

void TestCertFields::refusesWhatIsNotACertificate()
{
    QFETCH(QByteArray, input);
    QFETCH(qulonglong, error);

    for (const auto& [name, extractor] : textExtractors()) {
        // Set anew for each extractor, so that an error number left by the one before cannot
        // satisfy the check.
        ErrNum = 12345;
        const Extraction got = extract(extractor, input);
        // One row covers all extractors, so the message has to say which of them failed.
        QVERIFY2(got.result == -1, qPrintable(name));
        QCOMPARE(qulonglong(ErrNum), error);
    }
    // From here on the outputs start with recognisable values: a refused certificate must leave
    // the serial, the dates and the usage as the caller had them.
    unsigned long serial = 7;
    QCOMPARE(kvX509GetSerial(bytes(input), input.size(), &serial), -1);
    QCOMPARE(serial, 7UL);
    char from[15] = "untouched";
    char to[15] = "untouched";
    QCOMPARE(kvGetCertDate(bytes(input), input.size(), from, to), -1);
    QCOMPARE(QByteArray(from), QByteArray("untouched"));
    QCOMPARE(kvIsNewCertificate(bytes(input), input.size()), -1);
    QCOMPARE(kvIsNonRepudiation(bytes(input), input.size()), -1);
    unsigned char usage = 9;
    QCOMPARE(kvGetUsageMode(bytes(input), input.size(), usage), -1);
    QCOMPARE(int(usage), 9);
    QCOMPARE(qulonglong(ErrNum), error);
}

// Tells two kinds of refusal apart by their error number: a missing output buffer or a size below
// 1 is a bad argument, whereas a null certificate or a negative length fails where the bytes are
// wrapped in a memory stream.
void TestCertFields::refusesBadOutputArguments()
{
    QByteArray der = certfixture::der("new");
    char buffer[8] = "#######";
    for (const auto& [name, extractor] : textExtractors()) {
        for (long size : {0L, -1L, -4096L}) {
            QVERIFY2(extractor(bytes(der), der.size(), buffer, size) == -1, qPrintable(name));
            QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_BAD_ARGUMENT));
        }
        QVERIFY2(extractor(bytes(der), der.size(), nullptr, 256) == -1, qPrintable(name));
        // Checked after the three bad sizes and the null buffer: none of those calls may have
        // touched the text.
        QCOMPARE(QByteArray(buffer), QByteArray("#######"));
        // A null certificate or a negative length is not wrapped, and not read.
        QVERIFY(extractor(nullptr, 100, buffer, sizeof buffer) == -1);
        QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_BIO_NEW));
        QVERIFY(extractor(bytes(der), -1, buffer, sizeof buffer) == -1);
        QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_BIO_NEW));
        // The two calls just made had a usable buffer and may have written to it, so the text is
        // restored for the next extractor. Seven characters and the terminator fill the 8 bytes
        // exactly.
        std::strcpy(buffer, "#######");
    }

    QCOMPARE(kvX509GetSerial(bytes(der), der.size(), nullptr), -1);
    char date[15];
    // Either date pointer being null is enough for a refusal, even if the other one is good.
    QCOMPARE(kvGetCertDate(bytes(der), der.size(), nullptr, date), -1);
    QCOMPARE(kvGetCertDate(bytes(der), der.size(), date, nullptr), -1);
    QCOMPARE(qulonglong(ErrNum), qulonglong(KVERR_BAD_ARGUMENT));
}

// An empty list means that the call must log nothing, as for the common names and the subject
// line. The first name, the last name and the tax code ask kvIsNewCertificate first, so a bad
// input leaves two lines: the inner function's, then the caller's own.
void TestCertFields::logsDecodeFailuresUnderEachName_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");     // "junk", "null", "negative" or a test certificate
    QTest::addColumn<QStringList>("lines"); // log lines after the time stamp

    auto row = [](const char* name, const char* function, const char* input,
                  const QStringList& lines) { QTest::newRow(name) << function << input << lines; };
    row("subject CN", "kvGetSubjectCN", "junk", {});
    row("issuer CN", "kvGetIssuerCN", "junk", {});
    row("subject DN", "kvGetSubjectDN", "junk", {});
    row("pseudonym", "kvGetPseudonym", "junk", {"kvGetPseudonym PEM_read_bio_X509 == NULL"});
    row("first name", "kvGetFirstName", "junk",
        {"kvIsNewCertificate PEM_read_bio_X509 == NULL",
         "kvGetFirstName kvIsNewCertificate error"});
    row("last name", "kvGetLastName", "junk",
        {"kvIsNewCertificate PEM_read_bio_X509 == NULL", "kvGetLastName kvIsNewCertificate error"});
    // The two spaces before "error" belong to the logged text, and the comparison is exact.
    row("tax code", "kvGetCodFisc", "junk",
        {"kvIsNewCertificate PEM_read_bio_X509 == NULL", "kvGetCodFisc kvIsNewCertificate  error"});
    row("serial", "kvX509GetSerial", "junk", {"kvX509GetSerial PEM_read_bio_X509"});
    row("dates", "kvGetCertDate", "junk", {"kvGetCertDate errore PEM_read_bio_X509"});
    row("generation", "kvIsNewCertificate", "junk",
        {"kvIsNewCertificate PEM_read_bio_X509 == NULL"});

    // Bytes that cannot even be wrapped in a memory stream.
    row("subject CN, null", "kvGetSubjectCN", "null", {});
    row("pseudonym, null", "kvGetPseudonym", "null", {"kvGetPseudonym BIO_new_mem_buf == NULL"});
    row("pseudonym, negative", "kvGetPseudonym", "negative",
        {"kvGetPseudonym BIO_new_mem_buf == NULL"});
    row("tax code, null", "kvGetCodFisc", "null",
        {"kvIsNewCertificate BIO_new_mem_buf == NULL", "kvGetCodFisc kvIsNewCertificate  error"});
    row("first name, negative", "kvGetFirstName", "negative",
        {"kvIsNewCertificate BIO_new_mem_buf == NULL", "kvGetFirstName kvIsNewCertificate error"});
    row("serial, negative", "kvX509GetSerial", "negative", {"kvX509GetSerial BIO_new_mem_buf"});
    row("dates, null", "kvGetCertDate", "null", {"kvGetCertDate errore BIO_new_mem_buf"});
    row("generation, null", "kvIsNewCertificate", "null",
        {"kvIsNewCertificate BIO_new_mem_buf == NULL"});

    // A new-generation certificate without the attribute asked for.
    row("last name, no surname", "kvGetLastName", "twoslash",
        {"kvGetLastName X509_NAME_get_text_by_NID error"});
    row("first name, no givenName", "kvGetFirstName", "twoslash",
        {"kvGetFirstName X509_NAME_get_text_by_NID error"});
}

// The results of the calls are not looked at here; only the lines they leave in this row's log are
// compared.
void TestCertFields::logsDecodeFailuresUnderEachName()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QStringList, lines);

    // "null" and "negative" start from a good certificate, so that the pointer or the length is
    // the only thing wrong with the call.
    QByteArray data = input == "junk"                          ? QByteArray("junk")
                      : input == "null" || input == "negative" ? certfixture::der("new")
                                                               : certfixture::der(input);
    // Catches a row that names a certificate which does not exist; its empty input would log other
    // lines than those meant.
    QVERIFY(!data.isEmpty());
    unsigned char* cert = input == "null" ? nullptr : bytes(data);
    const long length = input == "negative" ? -1 : data.size();

    // These three functions have other parameters than the text extractors and are not in the
    // table, so each is called by name. Any other name goes to at(), which throws if it is
    // unknown.
    if (function == "kvX509GetSerial") {
        unsigned long serial = 0;
        kvX509GetSerial(cert, length, &serial);
    } else if (function == "kvGetCertDate") {
        char from[15];
        char to[15];
        kvGetCertDate(cert, length, from, to);
    } else if (function == "kvIsNewCertificate") {
        kvIsNewCertificate(cert, length);
    } else {
        char out[256];
        textExtractors().at(function)(cert, length, out, sizeof out);
    }

    // Cuts each line after the first " : ", which ends the time stamp. In a line without it,
    // indexOf gives -1 and only two characters are cut, so the line would not match. The whole
    // list is compared: an extra line or another order fails as well.
    QStringList logged;
    for (const QByteArray& line : home->log().split('\n'))
        if (!line.isEmpty())
            logged << QString::fromLatin1(line.mid(line.indexOf(" : ") + 3));
    QCOMPARE(logged, lines);
}

// Each character becomes one byte, the low eight bits of its code point: the euro sign U+20AC
// gives AC, and U+10348 gives 48, the letter H. At the first malformed sequence the output ends,
// and what was decoded before it is kept.
void TestCertFields::decodeFromUtf8_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("ASCII") << QByteArray("ROSSI MARIO") << QByteArray("ROSSI MARIO");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("2 bytes e grave") << QByteArray("Per\xC3\xA8") << QByteArray("Per\xE8");
    QTest::newRow("2 bytes U+0080") << QByteArray("\xC2\x80") << QByteArray("\x80");
    QTest::newRow("2 bytes U+07FF") << QByteArray("\xDF\xBF") << QByteArray("\xFF");
    QTest::newRow("3 bytes euro") << QByteArray("1\xE2\x82\xAC") << QByteArray("1\xAC");
    QTest::newRow("3 bytes U+D7FF") << QByteArray("\xED\x9F\xBFz") << QByteArray("\xFFz");
    QTest::newRow("3 bytes U+FFFD") << QByteArray("\xEF\xBF\xBD") << QByteArray("\xFD");
    QTest::newRow("4 bytes U+10348") << QByteArray("\xF0\x90\x8D\x88!") << QByteArray("H!");
    QTest::newRow("4 bytes U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\xFF");
    // An overlong form spends more bytes than its value needs: C0 AF, E0 80 AF and F0 80 80 AF
    // would all give 2F, a plain "/". Each has to count as a fault and not as that character.
    QTest::newRow("overlong 2 bytes") << QByteArray("ab\xC0\xAF") << QByteArray("ab");
    QTest::newRow("overlong C1") << QByteArray("ab\xC1\xBF") << QByteArray("ab");
    QTest::newRow("overlong 3 bytes") << QByteArray("ab\xE0\x80\xAF") << QByteArray("ab");
    QTest::newRow("overlong 4 bytes") << QByteArray("ab\xF0\x80\x80\xAF") << QByteArray("ab");
    // ED A0 80 would be U+D800, the first surrogate, and ED BF BF U+DFFF, the last. U+D7FF, just
    // below them, is accepted in a row above.
    QTest::newRow("surrogate D800") << QByteArray("ab\xED\xA0\x80z") << QByteArray("ab");
    QTest::newRow("surrogate DFFF") << QByteArray("ab\xED\xBF\xBFz") << QByteArray("ab");
    QTest::newRow("beyond U+10FFFF") << QByteArray("ab\xF4\x90\x80\x80") << QByteArray("ab");
    QTest::newRow("five-byte lead") << QByteArray("ab\xF8\x88\x80\x80\x80") << QByteArray("ab");
    QTest::newRow("FF") << QByteArray("ab\xFFz") << QByteArray("ab");
    QTest::newRow("truncated 2 bytes") << QByteArray("ab\xC3") << QByteArray("ab");
    QTest::newRow("truncated 3 bytes") << QByteArray("ab\xE2\x82") << QByteArray("ab");
    QTest::newRow("truncated 4 bytes") << QByteArray("ab\xF0\x90\x8D") << QByteArray("ab");
    QTest::newRow("bad continuation") << QByteArray("ab\xC3(z") << QByteArray("ab");
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the escape; the same goes for the D after E8 in the next row.
    QTest::newRow("lone continuation") << QByteArray("\x80"
                                                     "abc")
                                       << QByteArray();
    QTest::newRow("lone E8") << QByteArray("ABC\xE8"
                                           "DEF")
                             << QByteArray("ABC");
    // C3 A8 decodes to E8. The next C3 is followed by another C3, which is no continuation byte,
    // so decoding ends there although a good pair comes after it.
    QTest::newRow("stops at the first fault")
        << QByteArray("\xC3\xA8\xC3\xC3\xA8") << QByteArray("\xE8");
}

void TestCertFields::decodeFromUtf8()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);

    // The text is decoded in place and length is both input and output. The spare bytes make room
    // for the terminator, which lands behind the input when nothing gets shorter.
    std::vector<char> buffer(static_cast<std::size_t>(input.size()) + 8, kFill);
    std::memcpy(buffer.data(), input.constData(), static_cast<std::size_t>(input.size()));
    long length = input.size();
    kvDecodeFromUTF8(buffer.data(), &length);
    QCOMPARE(length, long(output.size()));
    QCOMPARE(QByteArray(buffer.data(), output.size()), output);
    QCOMPARE(buffer[static_cast<std::size_t>(output.size())], '\0');
    // The terminator may stand at input.size() at the latest. For the 11 bytes of "ROSSI MARIO"
    // that is index 11, and index 12 must still hold the filling.
    QCOMPARE(buffer[static_cast<std::size_t>(input.size()) + 1], kFill);

    // A negative length decodes nothing; null arguments are ignored.
    length = -5;
    kvDecodeFromUTF8(buffer.data(), &length);
    QCOMPARE(length, 0L);
    QCOMPARE(buffer[0], '\0');
    kvDecodeFromUTF8(nullptr, &length);
    kvDecodeFromUTF8(buffer.data(), nullptr);
}

// The expected usage comes from the same call as the PEM text, so a certificate without KeyUsage
// has to convert as well and leave the caller's value alone.
void TestCertFields::pemConversion_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<unsigned int>("usage"); // 0x5A: no KeyUsage, left alone

    QTest::newRow("old") << "old" << 0x40u;
    QTest::newRow("new") << "new" << 0xC0u;
    QTest::newRow("no KeyUsage") << "noku" << 0x5Au;
    QTest::newRow("encryption") << "enc" << 0x20u;
    // 11,422 DER bytes still fit the buffer once encoded.
    QTest::newRow("big") << "big" << 0x80u;
}

// The conversion works in place: the buffer holds DER before and PEM after, and length goes from
// the one size to the other. The remaining bytes are filling, so a wrong length would show in the
// comparison.
void TestCertFields::pemConversion()
{
    QFETCH(QString, cert);
    QFETCH(unsigned int, usage);

    const QByteArray der = certfixture::der(cert);
    std::vector<char> buffer(kPemBuffer, kFill);
    std::memcpy(buffer.data(), der.constData(), static_cast<std::size_t>(der.size()));
    unsigned int length = static_cast<unsigned int>(der.size());
    unsigned int keyUsage = 0x5A;

    QCOMPARE(SCDERtoPEM(buffer.data(), &length, &keyUsage), 0);
    QCOMPARE(keyUsage, usage);
    // Built from the returned length and not from a terminator, because the length is part of what
    // is tested.
    const QByteArray pem(buffer.data(), static_cast<int>(length));
    QCOMPARE(pem, certfixture::pem(cert)); // what openssl itself writes
    QVERIFY(pem.startsWith("-----BEGIN CERTIFICATE-----\n"));

    // And back: the PEM text names the same subject as the DER.
    char fromPem[256] = {};
    char fromDer[256] = {};
    QByteArray pemCopy = pem;
    QByteArray derCopy = der;
    QCOMPARE(kvGetSubjectCN(bytes(pemCopy), pemCopy.size(), fromPem, sizeof fromPem), 0);
    QCOMPARE(kvGetSubjectCN(bytes(derCopy), derCopy.size(), fromDer, sizeof fromDer), 0);
    QCOMPARE(QByteArray(fromPem), QByteArray(fromDer));
}

void TestCertFields::pemConversionRefuses_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<unsigned int>("length");
    QTest::addColumn<qulonglong>("error"); // ErrNum afterwards; it starts at 77
    QTest::addColumn<QString>("logged");

    // 12,629 DER bytes make a PEM of 17,158: it would overrun the buffer.
    const QByteArray tooBig = certfixture::der("toobig");
    // The sum behind it: 4,210 groups give 16,840 characters, and 264 line ends and 54 bytes of
    // marker lines bring that to 17,158.
    QTest::newRow("PEM too long") << tooBig << unsigned(tooBig.size())
                                  << qulonglong(KVERR_BUFFER_OVERFLOW) << "SCDERtoPEM PEM di";
    // The length claims one byte more than the buffer has, so the refusal must come from the
    // number alone, before that byte is read.
    QTest::newRow("DER longer than the buffer")
        << certfixture::der("huge").left(int(kPemBuffer)) << kPemBuffer + 1
        << qulonglong(KVERR_BAD_ARGUMENT) << "SCDERtoPEM argomenti errati";
    // DER only: a PEM input is not decoded. Nothing is logged.
    QTest::newRow("PEM input") << certfixture::pem("old")
                               << unsigned(certfixture::pem("old").size()) << 77ULL << "";
    QTest::newRow("garbage") << QByteArray("garbage") << 7u << 77ULL << "";
    QTest::newRow("empty") << QByteArray() << 0u << 77ULL << "";
}

void TestCertFields::pemConversionRefuses()
{
    QFETCH(QByteArray, input);
    QFETCH(unsigned int, length);
    QFETCH(qulonglong, error);
    QFETCH(QString, logged);

    std::vector<char> buffer(kPemBuffer, kFill);
    // Copies at most the size of the buffer, so that a longer input in a row could not overrun it
    // here.
    std::memcpy(buffer.data(), input.constData(),
                std::min<std::size_t>(kPemBuffer, std::size_t(input.size())));
    // Since the conversion writes into its own input, a refusal must not leave it half done: the
    // buffer and the length are compared with what they were before the call.
    const std::vector<char> before = buffer;
    unsigned int newLength = length;
    unsigned int keyUsage = 0x5A;
    ErrNum = 77;

    QCOMPARE(SCDERtoPEM(buffer.data(), &newLength, &keyUsage), -1);
    QCOMPARE(newLength, length);
    QVERIFY(buffer == before);
    QCOMPARE(qulonglong(ErrNum), error);
    // A row without a text demands an empty log and not merely the absence of some line; that
    // works because init gave this row a new home.
    if (logged.isEmpty())
        QVERIFY(home->log().isEmpty());
    else
        QVERIFY2(home->log().contains(logged.toLatin1()), home->log().constData());

    QCOMPARE(SCDERtoPEM(nullptr, &newLength, &keyUsage), -1);
    QCOMPARE(SCDERtoPEM(buffer.data(), nullptr, &keyUsage), -1);
}

// OpenSSL 3 cannot be initialised again once torn down: if any call released
// its global state, later extractions - and digests, and a PKCS#11 module
// using OpenSSL in the same process - would fail.
void TestCertFields::thousandsOfExtractionsInOneProcess()
{
    // Checked once against the known SHA-256 of "abc", so the later comparisons rest on a digest
    // that was right at the start.
    const QByteArray expectedDigest = sha256Hex("abc");
    QCOMPARE(expectedDigest,
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    const QByteArray der = certfixture::der("new");
    const QByteArray pem = certfixture::pem("tinit");
    // The last full base-64 line, inside the signature: changing two of its
    // characters gives another certificate that still decodes.
    const int lastLine = pem.lastIndexOf('\n', pem.lastIndexOf("\n-----END") - 1) + 1;
    // lastLine starts the final base-64 line, which may be short or end in padding. The search
    // from lastLine - 2 passes over the line end just before it and finds the one before the
    // previous line, so signatureLine is the start of that full line. The next check makes sure
    // that it has 64 characters.
    const int signatureLine = pem.lastIndexOf('\n', lastLine - 2) + 1;
    QVERIFY(signatureLine > 0 && pem.indexOf('\n', signatureLine) - signatureLine == 64);
    static const char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Any failure ends the test at once, so reaching the end means that every round decoded its
    // certificate.
    for (int round = 0; round < 3000; ++round) {
        // Other bytes of the signature every round, DER and PEM in turn: a
        // certificate the library has not seen, so each round decodes afresh.
        QByteArray cert;
        if (round % 2 == 0) {
            cert = der;
            // The last two bytes belong to the signature at the end of the certificate. They hold
            // the round as a 16-bit number, so no two rounds give the same bytes: round 2998 is
            // 0x0BB6 and writes B6 last and 0B before it.
            cert[cert.size() - 1] = char(round & 0xFF);
            cert[cert.size() - 2] = char(round >> 8);
        } else {
            cert = pem;
            // Two base-64 digits of the round: 64 * 64 = 4,096 pairs are more than the 3,000
            // rounds, so none repeats. Round 2999 is 46 * 64 + 55 and puts "3" here and "u" in the
            // next place.
            cert[signatureLine + 10] = kBase64[round % 64];
            cert[signatureLine + 11] = kBase64[(round / 64) % 64];
        }
        for (const auto& [name, extractor] : textExtractors()) {
            const Extraction got = extract(extractor, cert);
            // "new" has no pseudonym, so -1 is the right answer of that one extractor; it is still
            // called for its effect on the library's state.
            if (name != "kvGetPseudonym" && got.result != 0)
                QFAIL(qPrintable(QString("%1 failed in round %2").arg(name).arg(round)));
        }
        // Thirty times in all: a failed conversion, a failed extraction, and then a digest that
        // must still come out right.
        if (round % 100 == 0) {
            // Failures on the way must not spoil what follows.
            std::vector<char> buffer(kPemBuffer, 0);
            unsigned int length = 10;
            QCOMPARE(SCDERtoPEM(buffer.data(), &length, nullptr), -1);
            QCOMPARE(extract(kvGetCodFisc, QByteArray("junk")).result, -1);
            QCOMPARE(sha256Hex("abc"), expectedDigest);
        }
    }
    // The unaltered certificate once more at the end, this time with its text compared and not
    // only its result.
    const Extraction last = extract(kvGetCodFisc, der);
    QCOMPARE(last.result, 0);
    QCOMPARE(last.text, QByteArray("RSSMRA80A01H501U"));
    QCOMPARE(sha256Hex("abc"), expectedDigest);
}

// Extractions in a row on one certificate share its decoding: a buffer whose
// content changed in place, or another certificate, must not get the answer
// for the bytes seen before.
void TestCertFields::answersForTheBytesGivenNow()
{
    QByteArray cert = certfixture::der("utf8");
    QCOMPARE(extract(kvGetSubjectCN, cert).text, QByteArray("Per\xE8 Test"));
    // Looks for "Per" first, because the organisation "Ente Test" stands before the common name in
    // the subject and contains "Test" too.
    const int at = cert.indexOf("Test", cert.indexOf("Per"));
    QVERIFY(at > 0);
    cert[at + 1] = 'o'; // same length, other name; the signature no longer matters
    char text[64] = {};
    // Called directly because extract would pass a copy, and here the altered buffer itself has to
    // be read.
    QCOMPARE(kvGetSubjectCN(bytes(cert), cert.size(), text, sizeof text), 0);
    QCOMPARE(QByteArray(text), QByteArray("Per\xE8 Tost"));

    // A different certificate at every call, and DER followed by PEM, so an answer kept from the
    // call before would show at once.
    QCOMPARE(extract(kvGetSubjectCN, certfixture::der("lone")).text, QByteArray("ABC"));
    QCOMPARE(extract(kvGetSubjectCN, certfixture::pem("new")).text, QByteArray("ROSSI MARIO"));
    // A certificate known from its PEM text is not taken for DER.
    QByteArray pem = certfixture::pem("new");
    std::vector<char> buffer(kPemBuffer, 0);
    // The same PEM text that was just decoded, handed to the conversion, which has to judge the
    // bytes by itself and refuse them.
    std::memcpy(buffer.data(), pem.constData(), std::size_t(pem.size()));
    unsigned int length = unsigned(pem.size());
    QCOMPARE(SCDERtoPEM(buffer.data(), &length, nullptr), -1);
    // Cut short, the same bytes are no longer a certificate.
    QCOMPARE(extract(kvGetSubjectCN, cert.left(cert.size() - 1)).result, -1);
}

// A peer closing a pipe must not end the program while it works on
// certificates. The library sets this once per process, at its first
// certificate.
void TestCertFields::ignoresSigpipe()
{
    // Makes sure that the library has handled a certificate in this process, even when this test
    // is run on its own.
    QCOMPARE(extract(kvGetSubjectCN, certfixture::der("new")).result, 0);
    struct sigaction action = {};
    // With a null new action, sigaction only reports the current setting and changes nothing.
    QCOMPARE(sigaction(SIGPIPE, nullptr, &action), 0);
    QVERIFY(action.sa_handler == SIG_IGN);
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCertFields)
#include "tst_certfields.moc"
