#include "tst_pwdcrypt.h"

#include <openssl/evp.h>

#include <memory>

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include "dialogs/pwdcrypt.h"
#include "testdatadir.h"

namespace {

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Triple DES (EDE3) in CBC mode without padding, through OpenSSL's EVP
// interface: the reference the stored form must agree with. `data` must be
// whole blocks.
QByteArray tripleDes(const TestDataDir::Keys& keys, const QByteArray& data, bool encrypt)
{
    const QByteArray key = QByteArray::fromHex(keys.key1 + keys.key2 + keys.key3);
    const QByteArray iv = QByteArray::fromHex(keys.iv);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    QByteArray out(data.size() + 8, '\0');
    int written = 0;
    int last = 0;
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()),
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                           &last) != 1)
        return {};
    out.resize(written + last);
    return out;
}

QString randomPrintable(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(QRandomGenerator::global()->bounded(0x20, 0x7f)));
    return text;
}

} // namespace

void TestPwdCrypt::roundTripEveryLength()
{
    TestDataDir data;
    data.writeKeys(TestDataDir::testKeys());
    const QRegularExpression lowerHex("^[0-9a-f]*$");

    for (int length = 1; length <= 248; ++length) {
        const QString password = randomPrintable(length);
        QString stored;
        QCOMPARE(cryptPwd(password, stored), 0);
        QCOMPARE(stored.size(), (length + 7) / 8 * 16);
        QVERIFY2(lowerHex.match(stored).hasMatch(), qPrintable(stored));

        QString again;
        QCOMPARE(cryptPwd(password, again), 0);
        QCOMPARE(again, stored);

        QString plain;
        QCOMPARE(decryptPwd(stored, plain), 0);
        QCOMPARE(plain, password);
    }
}

void TestPwdCrypt::matchesTripleDesCbc_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("one character") << "a";
    QTest::newRow("one block") << "proxy123";
    QTest::newRow("block and a bit") << "proxy1234";
    QTest::newRow("longest") << QString(248, QLatin1Char('z'));
}

void TestPwdCrypt::matchesTripleDesCbc()
{
    QFETCH(QString, password);
    TestDataDir data;
    data.writeKeys(TestDataDir::testKeys());

    QByteArray padded = password.toLatin1();
    padded.append(QByteArray((8 - padded.size() % 8) % 8, '\0'));
    const QByteArray expected = tripleDes(TestDataDir::testKeys(), padded, true).toHex();

    QString stored;
    encode(password, stored);
    QCOMPARE(stored.toLatin1(), expected);
}

void TestPwdCrypt::encodeAppends()
{
    TestDataDir data;
    data.writeKeys(TestDataDir::testKeys());
    QString alone;
    encode("secret", alone);
    QString out = "prefix:";
    encode("secret", out);
    QCOMPARE(out, "prefix:" + alone);
}

void TestPwdCrypt::decodeStopsAtNulAndCode6_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<int>("result");
    QTest::newRow("code 6 cuts") << QString("ab\x06"
                                            "cd")
                                 << "ab" << 0;
    QTest::newRow("NUL ends the text") << QString::fromLatin1("ab\0cd", 5) << "ab" << 0;
    QTest::newRow("code 6 first: nothing left") << QString("\x06"
                                                           "abc")
                                                << "" << -1;
}

void TestPwdCrypt::decodeStopsAtNulAndCode6()
{
    QFETCH(QString, password);
    QFETCH(QString, decoded);
    QFETCH(int, result);
    TestDataDir data;
    data.writeKeys(TestDataDir::testKeys());
    QString stored;
    QCOMPARE(cryptPwd(password, stored), 0);
    QCOMPARE(stored.size(), 16);
    QString plain;
    QCOMPARE(decryptPwd(stored, plain), result);
    QCOMPARE(plain, decoded);
}

void TestPwdCrypt::leadingNulDecodesToNothing()
{
    TestDataDir data;
    data.writeKeys(TestDataDir::testKeys());
    const QByteArray block("\0abcdefg"
                           "hijklmno",
                           16);
    const QString stored =
        QString::fromLatin1(tripleDes(TestDataDir::testKeys(), block, true).toHex());
    QCOMPARE(stored.size(), 32);

    QString plain = "old";
    QCOMPARE(decryptPwd(stored, plain), -1);
    QVERIFY(plain.isEmpty());
}

void TestPwdCrypt::refusals_data()
{
    QTest::addColumn<bool>("encoding");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("keyFile"); // empty: no key file

    const QByteArray good = TestDataDir::keyFile(TestDataDir::testKeys());
    const QString stored16 = "00112233445566778899aabbccddeeff";
    QTest::newRow("odd length") << false << stored16.left(31) << good;
    QTest::newRow("non-hex") << false << QString("0011223344556g77") << good;
    QTest::newRow("4 bytes") << false << QString("0011aabb") << good;
    QTest::newRow("12 bytes") << false << stored16 + "00112233" << good;
    QTest::newRow("longer than 248 bytes") << false << QString(512, QLatin1Char('a')) << good;
    QTest::newRow("not Latin-1") << false << QString::fromUtf16(u"00112233445566\u20ac7") << good;
    QTest::newRow("empty stored text") << false << QString() << good;
    QTest::newRow("249 characters") << true << QString(249, QLatin1Char('x')) << good;
    QTest::newRow("non-ASCII") << true << QString::fromUtf16(u"p\u00e0ssword") << good;
    QTest::newRow("empty password") << true << QString() << good;

    const TestDataDir::Keys keys = TestDataDir::testKeys();
    const QByteArray noIv = "key1=" + keys.key1 + "\nkey2=" + keys.key2 + "\nkey3=" + keys.key3;
    const QByteArray shortKey =
        "key1=0123456789abcde\nkey2=" + keys.key2 + "\nkey3=" + keys.key3 + "\niv=" + keys.iv;
    const QByteArray longIv = "key1=" + keys.key1 + "\nkey2=" + keys.key2 + "\nkey3=" + keys.key3 +
                              "\niv=" + keys.iv + "0";
    const QByteArray nonHexKey =
        "key1=" + keys.key1 + "\nkey2=zz23456789abcdef\nkey3=" + keys.key3 + "\niv=" + keys.iv;
    const struct
    {
        const char* name;
        QByteArray file;
    } badFiles[] = {{"missing key file", QByteArray()}, {"key file without iv", noIv},
                    {"key of 15 digits", shortKey},     {"iv of 17 digits", longIv},
                    {"non-hex key", nonHexKey},         {"key file of blanks", "\n\n   \n"}};
    for (const auto& bad : badFiles) {
        QTest::addRow("%s, encoding", bad.name) << true << QString("password") << bad.file;
        QTest::addRow("%s, decoding", bad.name) << false << stored16 << bad.file;
    }
}

void TestPwdCrypt::refusals()
{
    QFETCH(bool, encoding);
    QFETCH(QString, input);
    QFETCH(QByteArray, keyFile);
    TestDataDir data;
    if (!keyFile.isEmpty())
        data.writeKeyFile(keyFile);

    QString out;
    if (encoding) {
        QCOMPARE(cryptPwd(input, out), -1);
    } else {
        QCOMPARE(decryptPwd(input, out), -1);
    }
    QVERIFY(out.isEmpty());
}

void TestPwdCrypt::refusalIsNotSuccessWithPrefilledOut()
{
    TestDataDir data; // no key file: encode refuses
    QString out = "already here";
    QCOMPARE(cryptPwd("password", out), -1);
    QCOMPARE(out, QString("already here"));
}

void TestPwdCrypt::otherKeyMaterialDoesNotDecode()
{
    TestDataDir data;
    data.writeKeys(TestDataDir::testKeys());
    const QString password = "Proxy-Pa55word!";
    QString stored;
    QCOMPARE(cryptPwd(password, stored), 0);

    data.writeKeys(TestDataDir::otherKeys());
    QString storedOther;
    QCOMPARE(cryptPwd(password, storedOther), 0);
    QVERIFY(storedOther != stored);
    QString plain;
    decode(stored, plain);
    QVERIFY(plain != password);
}

void TestPwdCrypt::shippedKeyFileWorks()
{
    QFile shipped(QStringLiteral(VAKI_SOURCE_DIR "/data/pwdkey.ini"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    TestDataDir data;
    data.writeKeyFile(shipped.readAll());

    QString stored;
    QCOMPARE(cryptPwd("segreto", stored), 0);
    QString plain;
    QCOMPARE(decryptPwd(stored, plain), 0);
    QCOMPARE(plain, QString("segreto"));
    // The shipped values are this project's own, not the ones of the tests.
    data.writeKeys(TestDataDir::testKeys());
    QString storedWithTestKeys;
    QCOMPARE(cryptPwd("segreto", storedWithTestKeys), 0);
    QVERIFY(storedWithTestKeys != stored);
}

int runPwdCryptTests(int argc, char** argv)
{
    TestPwdCrypt test;
    return QTest::qExec(&test, argc, argv);
}
