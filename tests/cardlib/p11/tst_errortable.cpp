// The error number and its descriptions. The expected texts live in
// errortexts.txt, one row per described number.
#include <cstdint>

#include <QtTest>

#include "cardlib/kvP11.h"

namespace {

QMap<unsigned long, QByteArray> expectedTexts()
{
    QMap<unsigned long, QByteArray> texts;
    QFile file(QStringLiteral(P11_ERROR_TEXTS));
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int tab = line.indexOf('\t');
        texts.insert(line.left(tab).toULong(nullptr, 16), line.mid(tab + 1));
    }
    return texts;
}

QByteArray fallback(const char* hexValue)
{
    return QByteArray("Errore nell'applicazione, codice: 0x") + hexValue;
}

QByteArray describe(unsigned long value)
{
    ErrNum = value;
    return QByteArray(kvGetErrDescr());
}

} // namespace

class TestErrorTable : public QObject
{
    Q_OBJECT

private slots:
    void everyRow_data()
    {
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<QByteArray>("text");
        const auto texts = expectedTexts();
        QVERIFY(texts.size() == 263);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            QTest::addRow("0x%lx", it.key()) << qulonglong(it.key()) << it.value();
    }
    void everyRow()
    {
        QFETCH(qulonglong, value);
        QFETCH(QByteArray, text);
        ErrNum = value;

        const char* first = kvGetErrDescr();
        QCOMPARE(QByteArray(first), text);
        // A text of the table is a constant, the same at every call.
        QCOMPARE(kvGetErrDescr(), first);
        QCOMPARE(qulonglong(kvGetErrNum()), value);
    }

    void defaultText_data()
    {
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no error") << 0ULL << fallback("0");
        QTest::newRow("gap in the library's numbers") << 0x9000003EULL << fallback("9000003e");
        QTest::newRow("library number without a text: signed file not written")
            << 0x9000006DULL << fallback("9000006d");
        QTest::newRow("time-stamp 4800") << 4800ULL << fallback("12c0");
        QTest::newRow("signing engine 1070") << 1070ULL << fallback("42e");
        QTest::newRow("no PC/SC context") << 0xFFFFFFFFULL << fallback("ffffffff");
        QTest::newRow("no PC/SC context, stored as -1")
            << qulonglong(static_cast<unsigned long>(-1)) << fallback("ffffffff");
        QTest::newRow("newer PKCS#11 value 0x130") << 0x130ULL << fallback("130");
        QTest::newRow("PC/SC 0x80100022") << 0x80100022ULL << fallback("80100022");
        if (sizeof(unsigned long) > 4) {
            // Only the low half of these is a described number: neither may
            // pass for it, nor be shown as it.
            QTest::newRow("wide value ending in CKR_PIN_INCORRECT")
                << 0x1000000A0ULL << fallback("1000000a0");
            QTest::newRow("wide value ending in a library number")
                << 0x190000036ULL << fallback("190000036");
            QTest::newRow("high half only")
                << 0xFFFFFFFF00000000ULL << fallback("ffffffff00000000");
        }
    }

    // A negative 32-bit number stored through a wider signed type is the
    // 32-bit number it stands for.
    void widenedNegativeNumbers_data()
    {
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("-1") << qulonglong(static_cast<unsigned long>(-1L)) << fallback("ffffffff");
        QTest::newRow("PC/SC code through int")
            << qulonglong(static_cast<unsigned long>(static_cast<long>(std::int32_t(0x8010000C))))
            << QByteArray("The operation requires a Smart Card, but no Smart Card is currently "
                          "in the device");
        QTest::newRow("library code through int")
            << qulonglong(static_cast<unsigned long>(static_cast<long>(std::int32_t(0x90000052))))
            << QByteArray("PIN errato");
    }
    void widenedNegativeNumbers()
    {
        QFETCH(qulonglong, value);
        QFETCH(QByteArray, text);
        QCOMPARE(describe(value), text);
    }
    void defaultText()
    {
        QFETCH(qulonglong, value);
        QFETCH(QByteArray, text);
        QCOMPARE(describe(value), text);
        QCOMPARE(qulonglong(kvGetErrNum()), value); // a pure lookup
    }

    // Every number in and around the four described spaces that is not in
    // the table gets the default text: the table holds no extra rows.
    void nothingOutsideTheTable()
    {
        const auto texts = expectedTexts();
        const std::pair<unsigned long, unsigned long> ranges[] = {
            {0, 0x300},
            {3000, 5000},
            {0x7FFFFFF0, 0x80000010},
            {0x80100000, 0x80100080},
            {0x90000000, 0x90000080},
        };
        for (const auto& [from, to] : ranges) {
            for (unsigned long value = from; value <= to; ++value) {
                const QByteArray expected =
                    texts.value(value, fallback(QByteArray::number(qulonglong(value), 16)));
                if (describe(value) != expected)
                    QFAIL(qPrintable(QString("0x%1: %2").arg(value, 0, 16).arg(describe(value))));
            }
        }
    }

    void builtTextStaysUntilTheNextCall()
    {
        ErrNum = 1070;
        const char* first = kvGetErrDescr();
        const QByteArray firstCopy(first);
        QCOMPARE(firstCopy, fallback("42e"));

        ErrNum = 0xFFFFFFFFUL; // changing the number alone changes nothing
        QCOMPARE(QByteArray(first), firstCopy);

        const QByteArray second(kvGetErrDescr());
        QCOMPARE(second, fallback("ffffffff"));
        QCOMPARE(QByteArray(kvGetErrDescr()), second); // the same value, the same text
    }
};

int runErrorTableTests(int argc, char** argv)
{
    TestErrorTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errortable.moc"
