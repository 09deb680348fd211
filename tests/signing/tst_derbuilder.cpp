// The DER builder, the DigestInfo and the certificate date check: no device.
#include <QtTest>

#include "signing/kvsign.h"
#include "signing/writing/derbuilder.h"
#include "signingbed.h"

using namespace kv::der;

namespace {

// The record is only borrowed: exactly `length` bytes are copied out. A null record and one of
// length zero both come out as an empty array, so comparisons made through here cannot tell them
// apart.
QByteArray bytesOf(const AdataPtr& record)
{
    return record ? QByteArray(reinterpret_cast<const char*>(record->data.get()),
                               static_cast<int>(record->length))
                  : QByteArray();
}

// The bytes of a raw record, which is freed.
QByteArray takeBytes(ADATA* record)
{
    // The temporary AdataPtr lives to the end of the full expression, so the copy is complete
    // before the record goes.
    return bytesOf(AdataPtr(record));
}

// The size serves both as the record's length and as the count of source bytes, so nothing is cut
// or padded.
AdataPtr recordOf(const QByteArray& bytes)
{
    return create(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(),
                  bytes.size());
}

// The result has no owner yet: pass it to takeBytes, to FreeADATA or to a C-style builder, or it
// leaks.
ADATA* rawRecordOf(const QByteArray& bytes)
{
    return CreateADATA(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(),
                       bytes.size());
}

} // namespace

// QTest runs each private slot as a test, and one with a matching `_data` slot once per row. The
// column names and types there must match the QFETCH calls.
class TestDerBuilder : public QObject
{
    Q_OBJECT

private slots:
    // Tag, length octets, content: the short form below 128, else 0x80 + n.
    void lengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("0") << 0 << QByteArray::fromHex("3000");
        QTest::newRow("127") << 127 << QByteArray::fromHex("307f");
        // 128 is the first length to need a length octet of its own: 81 says one octet follows, 80
        // is the length.
        QTest::newRow("128") << 128 << QByteArray::fromHex("308180");
        QTest::newRow("200") << 200 << QByteArray::fromHex("3081c8");
        QTest::newRow("255") << 255 << QByteArray::fromHex("3081ff");
        QTest::newRow("256") << 256 << QByteArray::fromHex("30820100");
        // 300 is 0x012c, which takes two octets, hence 82 01 2c.
        QTest::newRow("300") << 300 << QByteArray::fromHex("3082012c");
        QTest::newRow("65535") << 65535 << QByteArray::fromHex("3082ffff");
        // 65535 is the last length to fit two octets; one more needs a third, hence 83 01 00 00.
        QTest::newRow("65536") << 65536 << QByteArray::fromHex("3083010000");
    }
    void lengths()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, header);
        const QByteArray content(length, 'x');
        const QByteArray expected = header + content;
        QCOMPARE(bytesOf(sequence(recordOf(content))), expected);
        // The same content in two records, and through tlv and set.
        QCOMPARE(bytesOf(sequence(recordOf(content.left(length / 2)),
                                  recordOf(content.mid(length / 2)))),
                 expected);
        // Only the tag differs between the forms, so a copy with its first byte changed will do;
        // writing to the copy detaches it and leaves `expected` as it was.
        QByteArray setBytes = expected;
        setBytes[0] = 0x31;
        QCOMPARE(bytesOf(set(recordOf(content))), setBytes);
        QByteArray octets = expected;
        octets[0] = 0x04;
        QCOMPARE(bytesOf(tlv(0x04, recordOf(content))), octets);

        // The C-style layer gives the same bytes, lists ended by a null.
        QCOMPARE(takeBytes(SEQUENCE(rawRecordOf(content), NULL)), expected);
        QCOMPARE(takeBytes(SEQUENCE(rawRecordOf(content.left(length / 2)),
                                    rawRecordOf(content.mid(length / 2)), NULL)),
                 expected);
        QCOMPARE(takeBytes(SET(rawRecordOf(content), NULL)), setBytes);
        QCOMPARE(takeBytes(var_tlv(0x04, rawRecordOf(content), NULL)), octets);
        QCOMPARE(takeBytes(ConstructADATA(0x30, rawRecordOf(content), NULL)), expected);
    }

    // INTEGER and BOOLEAN put a zero byte first when the top bit is set.
    void signByte_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("integer");
        QTest::newRow("01") << QByteArray::fromHex("01") << QByteArray::fromHex("020101");
        QTest::newRow("7f") << QByteArray::fromHex("7f") << QByteArray::fromHex("02017f");
        QTest::newRow("80") << QByteArray::fromHex("80") << QByteArray::fromHex("02020080");
        QTest::newRow("ff") << QByteArray::fromHex("ff") << QByteArray::fromHex("020200ff");
        // The first byte is already zero, so its top bit is clear and no second zero is added: the
        // result equals that of the single byte 80.
        QTest::newRow("00 80") << QByteArray::fromHex("0080") << QByteArray::fromHex("02020080");
        // Only the first byte decides: 80 00 becomes 00 80 00, and the length counts the added
        // zero.
        QTest::newRow("8000 (two bytes)")
            << QByteArray::fromHex("8000") << QByteArray::fromHex("0203008000");
        // With no first byte to look at, nothing is added and the length stays 0.
        QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("0200");
    }
    void signByte()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, integer);
        const auto* data = reinterpret_cast<const unsigned char*>(content.constData());
        // The name is qualified because the fetched local `integer` hides the function.
        QCOMPARE(bytesOf(kv::der::integer(data, content.size())).toHex(), integer.toHex());
        QCOMPARE(takeBytes(_INTEGER(data, content.size())).toHex(), integer.toHex());
        QByteArray booleanBytes = integer;
        booleanBytes[0] = 0x01;
        QCOMPARE(bytesOf(kv::der::boolean(data, content.size())).toHex(), booleanBytes.toHex());
        QCOMPARE(takeBytes(_BOOLEAN(data, content.size())).toHex(), booleanBytes.toHex());
    }

    void records()
    {
        // CreateADATA copies no more than the record holds.
        const QByteArray source("abcdef");
        const auto* data = reinterpret_cast<const unsigned char*>(source.constData());
        // The second argument is the record's length, the third the source bytes available; the
        // smaller of the two limits the copy.
        QCOMPARE(bytesOf(create(data, 4, 6)), QByteArray("abcd"));
        // The two bytes with no source are zero. The expected array needs its explicit size, or it
        // would end at the first zero.
        QCOMPARE(bytesOf(create(data, 4, 2)), QByteArray("ab\0\0", 4));
        QCOMPARE(takeBytes(CreateADATA(data, 4, 6)), QByteArray("abcd"));
        QCOMPARE(takeBytes(CreateADATA(data, 4, 2)), QByteArray("ab\0\0", 4));
        // Concatenation; a null record counts as empty.
        QCOMPARE(bytesOf(concatenate(recordOf("ab"), recordOf("cd"))), QByteArray("abcd"));
        QCOMPARE(bytesOf(concatenate(nullptr, recordOf("cd"))), QByteArray("cd"));
        QCOMPARE(bytesOf(concatenate(recordOf("ab"), nullptr)), QByteArray("ab"));
        // The null record adds nothing to the length, and the one after it is still written. In
        // the C-style lists below a null ends the list instead.
        QCOMPARE(bytesOf(sequence(AdataPtr(), recordOf("z"))), QByteArray::fromHex("30017a"));
        QCOMPARE(bytesOf(tlv(0xA0)), QByteArray::fromHex("a000"));
        // The C-style layer frees what it is given (the suite runs under
        // ASan, which reports a record left behind).
        QCOMPARE(takeBytes(ConcatenateADATA(rawRecordOf("ab"), rawRecordOf("cd"))),
                 QByteArray("abcd"));
        QCOMPARE(takeBytes(ConcatenateADATA(nullptr, rawRecordOf("cd"))), QByteArray("cd"));
        QCOMPARE(takeBytes(ConcatenateADATA(rawRecordOf("ab"), nullptr)), QByteArray("ab"));
        // This holds whether the call returns null or an empty record, as takeBytes gives an empty
        // array for both.
        QCOMPARE(takeBytes(ConcatenateADATA(nullptr, nullptr)), QByteArray());
        // Empty lists; a null ends a list, so a record that could not be
        // made leaves the rest out rather than reading past the list.
        QCOMPARE(takeBytes(ConstructADATA(0xA0, NULL)), QByteArray::fromHex("a000"));
        QCOMPARE(takeBytes(SEQUENCE(NULL)), QByteArray::fromHex("3000"));
        QCOMPARE(takeBytes(SET(nullptr)), QByteArray::fromHex("3100"));
        QCOMPARE(takeBytes(var_tlv(0x05, NULL)), QByteArray::fromHex("0500"));
        // Nested, as a caller of the C-style layer writes it.
        const unsigned char one = 1;
        // Each inner list needs its own closing null. The outer call takes over the inner records,
        // leaving one raw pointer to free.
        ADATA* nested = SEQUENCE(_INTEGER(&one, 1), SET(rawRecordOf("z"), NULL),
                                 var_tlv(0x04, CreateADATA(data, 2, 2), NULL), NULL);
        // The outer length 0a is the sum of the parts: 3 bytes of INTEGER, 3 of SET and 4 of OCTET
        // STRING.
        QCOMPARE(takeBytes(nested).toHex(), QByteArray("300a020101"
                                                       "31017a"
                                                       "04026162"));
        QCOMPARE(
            bytesOf(sequence(integer(&one, 1), set(recordOf("z")), tlv(0x04, create(data, 2, 2))))
                .toHex(),
            QByteArray("300a020101"
                       "31017a"
                       "04026162"));
        FreeADATA(rawRecordOf("unused"));
        FreeADATA(nullptr);
    }

    void digestInfo_data()
    {
        QTest::addColumn<QByteArray>("algorithm");
        QTest::addColumn<int>("hashLength");
        QTest::addColumn<QByteArray>("prefix");
        // The prefix is all that precedes the hash. Its outer length 0x31 is 49: 15 for the
        // algorithm, 2 for the OCTET STRING header, 32 for the hash.
        QTest::newRow("SHA256") << QByteArray("SHA256") << 32
                                << QByteArray::fromHex("3031300d060960864801650304020105000420");
        QTest::newRow("SHA1") << QByteArray("SHA1") << 20
                              << QByteArray::fromHex("3021300906052b0e03021a05000414");
        QTest::newRow("other: RIPEMD-160")
            << QByteArray("MD5") << 20 << QByteArray::fromHex("3021300906052b2403020105000414");
        // The lengths follow the hash length given.
        QTest::newRow("SHA1 name, 32 bytes")
            << QByteArray("SHA1") << 32 << QByteArray::fromHex("302d300906052b0e03021a05000420");
    }
    void digestInfo()
    {
        QFETCH(QByteArray, algorithm);
        QFETCH(int, hashLength);
        QFETCH(QByteArray, prefix);
        QByteArray hash(hashLength, '\0');
        // Every byte differs from the others, so a shifted or dropped one shows.
        for (int i = 0; i < hashLength; ++i)
            hash[i] = char(0xA0 + i);
        // The longest result here is 19 + 32 = 51 bytes, well within the buffer and the one-byte
        // length.
        unsigned char out[128] = {};
        unsigned char outLength = 0;
        MakeDigestInfo(reinterpret_cast<unsigned char*>(hash.data()), hashLength, out, &outLength,
                       algorithm.data());
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), outLength).toHex(),
                 (prefix + hash).toHex());
    }

    void hashOfBuffer()
    {
        QByteArray text("abc");
        char hash[32];
        makehash256frombuffer(reinterpret_cast<unsigned char*>(text.data()), 3, hash);
        // The hash is 32 raw bytes with no terminator, so the size is given.
        QCOMPARE(QByteArray(hash, 32).toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // Times are compared as times: GeneralizedTime after 2049 included.
    void certificateDates_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<int>("result");
        QTest::newRow("valid now") << "sign2048" << 0;
        QTest::newRow("expired in 2021") << "expired" << -1;
        // Compared as text, a four-digit 2051 would sort before a two-digit year such as 30, and
        // the certificate would seem expired.
        QTest::newRow("valid until 2051") << "late" << 0;
        // Not yet valid gives the same -1 as expired.
        QTest::newRow("valid from 2050") << "future" << -1;
    }
    void certificateDates()
    {
        QFETCH(QString, cert);
        QFETCH(int, result);
        QByteArray pem = readFile(SigningBed::certPem(cert));
        // A fixture that could not be read must fail here, or the rows expecting -1 might pass for
        // the wrong reason.
        QVERIFY(!pem.isEmpty());
        QCOMPARE(CheckCertDate(pem.data()), result);
        // The PEM frame is well formed, but AAAA decodes to three zero bytes, which are no
        // certificate; that too gives -1.
        QByteArray garbage("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
        QCOMPARE(CheckCertDate(garbage.data()), -1);
    }
};

// The result is the number of failed tests, so 0 means success.
int runDerBuilderTests(int argc, char** argv)
{
    TestDerBuilder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_derbuilder.moc"
