// The ATR table lookup (atr2lib) and the CNS flag, on tables written by the
// test, and the shipped data/atr.ini against the CNS cards in use.
#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "cardlib/cnsatr.h"
#include "cardlib/kvP11.h"
#include "tests/support/temphome.h"

namespace {

// The three constants are 25-byte ATRs as lower-case hex, 50 characters each, one for each CNS
// family the flag tests expect to be recognised. Families 1 and 2 part at bytes 14 and 15 (02 00
// against 03 03); family 3 already differs in byte 5 (00 instead of FF). Several near-miss ATRs in
// cnsFlag_data are these with a few bytes changed.
const QString kFamily1 = "3bff1800ff8131fe55006b02090200010101434e531031809f";
const QString kFamily2 = "3bff1800ff8131fe55006b02090303010101434e531031809d";
const QString kFamily3 = "3bff1800008131fe45006b04050100011101434e5310318069";

// The entry "atr=<pattern>" with the ATR's last byte (its check byte) written
// as "__", and a module line.
QString wildcardEntry(const QString& atr, const QString& module = "/opt/cns/libcns.so")
{
    // The pattern keeps the ATR's length, 48 characters plus two underscores for a 25-byte card,
    // because a pattern that is shorter or longer than the ATR does not match.
    return QString("atr=%1__\nlib=%2\n").arg(atr.left(atr.size() - 2), module);
}

// An entry without underscores finds its module just as well, but a match through it leaves the
// CNS flag at 0. The "written out" rows depend on that difference.
QString exactEntry(const QString& atr, const QString& module = "/opt/cns/libcns.so")
{
    return QString("atr=%1\nlib=%2\n").arg(atr, module);
}

} // namespace

// Each test writes a small table or settings file, passes its path to the library and checks the
// module, the error number and the CNS flag. The flag and the settings file are state inside the
// library that outlasts a call. Tests that expect 0 therefore raise the flag first, and tests that
// change the settings put them back before their checks.
class TestAtrMap : public QObject
{
    Q_OBJECT

private:
    QString writeTable(const QString& text);
    // A lookup that identifies a CNS card, so that a test can see the flag
    // being cleared.
    void setCnsFlag();

    QTemporaryDir tables;
    // Made anew by init() and dropped by cleanup(), which Qt Test runs around each data row as
    // well as each plain test, so rows do not share a home.
    std::unique_ptr<TempHome> home;
    int tableCount = 0;

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void lookup_data();
    void lookup();
    void cnsFlag_data();
    void cnsFlag();
    void failedLookupClearsCnsFlag();
    void shippedTableRecognisesCnsCards_data();
    void shippedTableRecognisesCnsCards();
    void installationSettingExtendsCnsFlag_data();
    void installationSettingExtendsCnsFlag();
    void cnsPinReferences();
};

// Returns the path of a new file, so one test can hold several tables at once. The file is closed
// when the function returns, before a lookup opens it.
QString TestAtrMap::writeTable(const QString& text)
{
    // The counter goes up before use: the names run atr1.ini, atr2.ini and so on, and no call
    // overwrites an earlier table.
    const QString path = tables.filePath(QString("atr%1.ini").arg(++tableCount));
    QFile file(path);
    // The QVERIFY macros return without a value and cannot be used in a function that returns a
    // QString, hence qFatal, which ends the whole run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
    return path;
}

// Called by tests, not run as one, since it is not a slot. By default a failing QCOMPARE in here
// records the failure and leaves this helper alone; the calling test goes on.
void TestAtrMap::setCnsFlag()
{
    // A copy, because atr2lib takes the text by reference and turns it to lower case.
    QString atr = kFamily1;
    QString module;
    QCOMPARE(atr2lib(writeTable(wildcardEntry(kFamily1)), atr, module), 0);
    QCOMPARE(kvIsCNSINCARD(), 1u);
}

void TestAtrMap::lookup_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("atr");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("module");

    const QString module = "/opt/x/libp11.so";
    QTest::newRow("underscores match any digit") << "atr=3b__18\nlib=/opt/x/libp11.so\n"
                                                 << "3bff18" << 0 << module;
    QTest::newRow("pattern in capitals") << "ATR=3B__18\nLIB=/opt/x/libp11.so\n"
                                         << "3bff18" << 0 << module;
    QTest::newRow("ATR text in capitals") << "atr=3b__18\nlib=/opt/x/libp11.so\n"
                                          << "3BFF18" << 0 << module;
    QTest::newRow("written out in full") << "atr=3bff18\nlib=/opt/x/libp11.so\n"
                                         << "3bff18" << 0 << module;
    // Together with the next row this fixes that the whole ATR must be covered: five or seven
    // pattern characters do not match the six of 3bff18, even where the extra one is an
    // underscore.
    QTest::newRow("one character shorter, a prefix") << "atr=3bff1\nlib=/opt/x/libp11.so\n"
                                                     << "3bff18" << -1 << QString();
    QTest::newRow("one character longer") << "atr=3bff18_\nlib=/opt/x/libp11.so\n"
                                          << "3bff18" << -1 << QString();
    QTest::newRow("one digit differs") << "atr=3b__19\nlib=/opt/x/libp11.so\n"
                                       << "3bff18" << -1 << QString();
    // Both entries match 3bff18. Order in the file decides, not which pattern is more exact.
    QTest::newRow("first matching entry wins")
        << "atr=3b__18\nlib=/opt/first.so\natr=3bff18\nlib=/opt/second.so\n"
        << "3bff18" << 0 << "/opt/first.so";
    // The commented-out pattern must not match. Blanks are cut at the ends of a line, while the
    // blank and the capitals inside the module path survive.
    QTest::newRow("comments, blank lines and blanks around lines")
        << "# atr=3bff18 in a comment\n\n   atr=3bff18   \n\t lib=/Opt/Mixed Case.so  \n"
        << "3bff18" << 0 << "/Opt/Mixed Case.so";
    // The first pattern fails and is followed directly by another atr line. That line must still
    // be tried as a pattern; code that consumed the table in pairs of lines would miss it.
    QTest::newRow("module lines of other entries are not patterns")
        << "atr=3b__19\natr=3bff18\nlib=/opt/x/libp11.so\n"
        << "3bff18" << 0 << module;
    // The first four characters of the line after the match are dropped whatever they are:
    // "xyz:/opt/y.so" gives "/opt/y.so".
    QTest::newRow("the module key is not examined") << "atr=3bff18\nxyz:/opt/y.so\n"
                                                    << "3bff18" << 0 << "/opt/y.so";
    QTest::newRow("match on the last line gives an empty module") << "atr=3bff18"
                                                                  << "3bff18" << 0 << QString();
    // "lib" has three characters, fewer than the four to be dropped, so the module is empty and
    // the lookup still counts as a success.
    QTest::newRow("module line shorter than its key") << "atr=3bff18\nlib\n"
                                                      << "3bff18" << 0 << QString();
    QTest::newRow("no entry") << "# an empty table\n"
                              << "3bff18" << -1 << QString();
}

void TestAtrMap::lookup()
{
    QFETCH(QString, table);
    QFETCH(QString, atr);
    QFETCH(int, result);
    QFETCH(QString, module);

    // A marker value: a failed lookup must leave the caller's module string as it was, not empty
    // it.
    QString found = "untouched";
    QString atrText = atr;
    QCOMPARE(atr2lib(writeTable(table), atrText, found), result);
    // The caller's ATR text comes back in lower case, so 3BFF18 is returned as 3bff18.
    QCOMPARE(atrText, atr.toLower());
    if (result == 0) {
        QCOMPARE(found, module);
        QCOMPARE(kvGetErrNum(), 0ul);
    } else {
        QCOMPARE(found, QString("untouched"));
        QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_ATR_NOT_FOUND));
    }
}

void TestAtrMap::cnsFlag_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("atr");
    QTest::addColumn<unsigned int>("cns");

    QTest::newRow("first family through _") << wildcardEntry(kFamily1) << kFamily1 << 1u;
    QTest::newRow("second family through _") << wildcardEntry(kFamily2) << kFamily2 << 1u;
    QTest::newRow("third family through _") << wildcardEntry(kFamily3) << kFamily3 << 1u;
    QTest::newRow("first family written out") << exactEntry(kFamily1) << kFamily1 << 0u;
    // The exact entry comes first and wins, so the wildcard entry that would have set the flag is
    // not reached.
    QTest::newRow("first family, written out entry first")
        << exactEntry(kFamily1) + wildcardEntry(kFamily1) << kFamily1 << 0u;

    // The third family is recognised with its category indicator 00 6B.
    const QString thirdPrefixOnly = "3bff1800008131fe4500ff04050100011101434e5310318069";
    QTest::newRow("third family's first bytes alone")
        << wildcardEntry(thirdPrefixOnly) << thirdPrefixOnly << 0u;
    const QString otherCns = "3bff1800008131fe55006b02090403010101434e5310318065";
    QTest::newRow("25-byte CNS card of no known family")
        << wildcardEntry(otherCns) << otherCns << 0u;
    // The bytes 43 4E 53, "CNS" in ASCII, are zero here, while the start of the ATR is that of
    // family 1.
    const QString noCnsBytes = "3bff1800ff8131fe55006b0209020001010100000010318000";
    QTest::newRow("family prefix without the CNS bytes")
        << wildcardEntry(noCnsBytes) << noCnsBytes << 0u;
    // Byte 23 is FF instead of 31, which breaks the pair 31 80 near the end.
    const QString no3180 = "3bff1800ff8131fe55006b02090200010101434e5310ff809f";
    QTest::newRow("first family with 01434e53 but without 3180")
        << wildcardEntry(no3180) << no3180 << 0u;
    const QString bytes26 = "3bff1800ffc10a31fe55006b0508c805011101434e531031800c";
    QTest::newRow("26 bytes") << wildcardEntry(bytes26) << bytes26 << 0u;
    // Family 1 with a byte added: 26 bytes, so a comparison of the leading bytes alone would
    // wrongly accept it.
    const QString bytes26Family1 = kFamily1 + "00";
    QTest::newRow("26 bytes starting like the first family")
        << wildcardEntry(bytes26Family1) << bytes26Family1 << 0u;
    const QString bytes24 = "3bdf18008131fe7d006b020c0182011101434e53103180fc";
    QTest::newRow("24 bytes") << wildcardEntry(bytes24) << bytes24 << 0u;
}

void TestAtrMap::cnsFlag()
{
    QFETCH(QString, table);
    QFETCH(QString, atr);
    QFETCH(unsigned int, cns);

    if (cns == 0)
        setCnsFlag(); // a match must clear what an earlier lookup set
    QString atrText = atr;
    QString module;
    QCOMPARE(atr2lib(writeTable(table), atrText, module), 0);
    QCOMPARE(module, QString("/opt/cns/libcns.so"));
    QCOMPARE(kvIsCNSINCARD(), cns);
}

// Two ways to fail, a table without a fitting entry and a table file that does not exist. Both
// give -1 and KVERR_ATR_NOT_FOUND, and both must clear the flag, or the previous card's answer
// would be taken for this one.
void TestAtrMap::failedLookupClearsCnsFlag()
{
    QString module;

    setCnsFlag();
    QString unknown = "3b8f8001";
    QCOMPARE(atr2lib(writeTable(wildcardEntry(kFamily1)), unknown, module), -1);
    QCOMPARE(kvIsCNSINCARD(), 0u);
    QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_ATR_NOT_FOUND));

    // The first half left the flag at 0, so it has to be raised again for the second check to show
    // anything.
    setCnsFlag();
    QString atr = kFamily1;
    QCOMPARE(atr2lib(tables.filePath("missing.ini"), atr, module), -1);
    QCOMPARE(kvIsCNSINCARD(), 0u);
    QCOMPARE(kvGetErrNum(), static_cast<unsigned long>(KVERR_ATR_NOT_FOUND));
}

// tests/cardlib/pcsc/data/cns-atrs.txt: the ATRs of the Italian CNS cards in public
// card lists, each with whether OpenSC drives it (made by check-opensc.sh
// against the virtual card) and whether it belongs to a CNS family that the
// PIN functions support.
void TestAtrMap::shippedTableRecognisesCnsCards_data()
{
    QTest::addColumn<QString>("atr");
    QTest::addColumn<bool>("opensc");
    QTest::addColumn<unsigned int>("cns");
    QTest::addColumn<bool>("openscSetting");

    QFile list(VAKI_TEST_DATA "/cns-atrs.txt");
    QVERIFY2(list.open(QIODevice::ReadOnly | QIODevice::Text), "cns-atrs.txt is missing");
    QTextStream in(&list);
    int rows = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        // Field 1 is not used here, but a line with more or fewer than four fields stops the
        // loading, since fields 2 and 3 are read by position.
        QCOMPARE(fields.size(), 4);
        const bool opensc = fields[2] == "opensc";
        QTest::newRow(qPrintable(fields[0]))
            << fields[0] << opensc << (fields[3] == "cns" ? 1u : 0u) << false;
        // With the installation's setting every card OpenSC's CNS driver
        // takes is a CNS card.
        QTest::newRow(qPrintable(fields[0] + " cnsOpenSC"))
            << fields[0] << opensc << (opensc ? 1u : 0u) << true;
        ++rows;
    }
    // Guards against a list that has lost its entries: with few or no rows the test would pass
    // without checking much. Lines are counted, not the two rows made from each.
    QVERIFY(rows > 30);
}

void TestAtrMap::shippedTableRecognisesCnsCards()
{
    QFETCH(QString, atr);
    QFETCH(bool, opensc);
    QFETCH(unsigned int, cns);
    QFETCH(bool, openscSetting);

    if (!opensc)
        QSKIP("OpenSC does not drive this card; the table need not know it");
    // The settings file is written in both cases; without cnsOpenSC the flag must follow the
    // family alone.
    kvSetSystemSettings(
        writeTable(openscSetting ? "[Settings]\ncnsOpenSC=true\n" : "[Settings]\nreader=\n"));
    setCnsFlag();
    QString atrText = atr;
    QString module;
    const int found = atr2lib(VAKI_SOURCE_DIR "/data/atr.ini", atrText, module);
    // Reset before the checks, because a failing QCOMPARE returns at once and would leave this
    // row's settings in force for the tests that follow.
    kvSetSystemSettings(QString());
    QCOMPARE(found, 0);
    QCOMPARE(module, QString("opensc-pkcs11.so"));
    QCOMPARE(kvIsCNSINCARD(), cns);
}

// The setting reaches only cards of OpenSC's CNS shape matched through "_" by
// an entry that names OpenSC's module.
void TestAtrMap::installationSettingExtendsCnsFlag_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("atr");
    QTest::addColumn<unsigned int>("cns");

    // The same 24-byte and 26-byte ATRs give 0 in cnsFlag_data, where the setting is not made.
    const QString bytes24 = "3bdf18008131fe7d006b020c0182011101434e53103180fc";
    const QString bytes26 = "3bff1800ffc10a31fe55006b0508c805011101434e531031800c";
    QTest::newRow("24 bytes, OpenSC by name")
        << wildcardEntry(bytes24, "opensc-pkcs11.so") << bytes24 << 1u;
    QTest::newRow("26 bytes, OpenSC by path")
        << wildcardEntry(bytes26, "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so") << bytes26 << 1u;
    QTest::newRow("24 bytes, another module")
        << wildcardEntry(bytes24, "/opt/cns/libcns.so") << bytes24 << 0u;
    QTest::newRow("24 bytes written out")
        << exactEntry(bytes24, "opensc-pkcs11.so") << bytes24 << 0u;
    const QString noCnsBytes = "3bff1800ff8131fe55006b0209020001010100000010318000";
    QTest::newRow("OpenSC, not the CNS shape")
        << wildcardEntry(noCnsBytes, "opensc-pkcs11.so") << noCnsBytes << 0u;
    // The 24-byte card's bytes with one historical byte fewer (H13 left
    // out): every other mark of the shape is in its place.
    const QString historical14 = "3bde18008131fe7d006b020c0182011101434e533180fc";
    QTest::newRow("OpenSC, 14 historical bytes")
        << wildcardEntry(historical14, "opensc-pkcs11.so") << historical14 << 0u;
    // Too few bytes for the interface bytes that T0 announces.
    const QString cut = "3bff1800ff";
    QTest::newRow("OpenSC, ATR cut short") << wildcardEntry(cut, "opensc-pkcs11.so") << cut << 0u;
}

void TestAtrMap::installationSettingExtendsCnsFlag()
{
    QFETCH(QString, table);
    QFETCH(QString, atr);
    QFETCH(unsigned int, cns);

    kvSetSystemSettings(writeTable("[Settings]\ncnsOpenSC=true\n"));
    setCnsFlag();
    QString atrText = atr;
    QString module;
    const int found = atr2lib(writeTable(table), atrText, module);
    // As in the test above, the settings are reset ahead of the first check that could return
    // early.
    kvSetSystemSettings(QString());
    QCOMPARE(found, 0);
    QCOMPARE(kvIsCNSINCARD(), cns);
}

// The PIN and PUK references the card is asked about: the 0x80 bit for the
// cards of the mask maker 09 (STIncard), as OpenSC's driver sends them.
void TestAtrMap::cnsPinReferences()
{
    // Byte 13 is the mask maker: 09 in family 1, 05 in family 3. The PIN is 0x10 and the PUK 0x11,
    // so with the 0x80 bit they become 0x90 and 0x91.
    const QByteArray stincard = QByteArray::fromHex(kFamily1.toLatin1());
    const QByteArray other = QByteArray::fromHex(kFamily3.toLatin1());
    QCOMPARE(kv::cns::pinReference(stincard, false), 0x90);
    QCOMPARE(kv::cns::pinReference(stincard, true), 0x91);
    QCOMPARE(kv::cns::pinReference(other, false), 0x10);
    QCOMPARE(kv::cns::pinReference(other, true), 0x11);
    QVERIFY(kv::cns::hasOpenscShape(stincard) && kv::cns::hasOpenscShape(other));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAtrMap)
#include "tst_atrmap.moc"
