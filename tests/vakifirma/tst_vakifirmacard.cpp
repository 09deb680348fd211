// vakifirma with a card: a virtual card in the machine's vpcd reader "Virtual
// PCD 00 00", stored as the reader in vaki.ini, recognised by its ATR in the
// user's atr.ini, which maps it to the shim; the shim gives the reader's name
// to the second of two SoftHSM2 tokens, the one holding the signing key.
#include <optional>

#include <QtTest>

#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "testbed/virtualcard.h"
#include "tests/support/temphome.h"
#include "vakifirmarun.h"

namespace {

constexpr const char* kSoPin = "80604020";
constexpr const char* kPin = "27182818";
const QByteArray kCnsAtr =
    QByteArray::fromHex("3bff1800ff8131fe55006b02090200010101434e531031809f");

} // namespace

class TestVakifirmaCard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signsWithTheCardOfTheStoredReader();
    void cardMissingOrUnknown();

private:
    VakifirmaRun sign(const QByteArray& pin);
    void writeAtrTable(const QByteArray& atrLine);

    std::optional<TempHome> home;
    std::optional<SoftHsmToken> hsm;
    std::optional<ShimConfig> shim;
    std::optional<VirtualCard> card;
    std::optional<QTemporaryDir> output;
};

void TestVakifirmaCard::initTestCase()
{
    QString why;
    if (!VirtualCard::vpcdAvailable(&why))
        QSKIP(qPrintable(why));
}

void TestVakifirmaCard::init()
{
    home.emplace();
    output.emplace();
    hsm.emplace();
    shim.emplace();
    if (!hsm->isAvailable())
        QSKIP(qPrintable(hsm->missing()));
    QVERIFY2(hsm->initToken("A", kSoPin, kPin) && hsm->initToken("B", kSoPin, kPin),
             qPrintable(hsm->lastError()));
    QFile der(fixture("mario.der"));
    QVERIFY(der.open(QIODevice::ReadOnly));
    QVERIFY2(hsm->writeCertificate("B", der.readAll(), "6669726d61", "mario") &&
                 hsm->writePrivateKey("B", kPin, fixture("mario.key"), "6669726d61", "mario"),
             qPrintable(hsm->lastError()));
    const QByteArray reader = VirtualCard::readerName(0).toLocal8Bit();
    shim->describeSlot(0, "Lettore di un altro");
    shim->describeSlot(1, reader);

    QVERIFY(QDir().mkpath(home->vakiFolder()));
    QFile ini(home->vakiFolder() + "/vaki.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nreader=" + reader + "\n");
    ini.close();
    // The check byte left open, as the shipped table writes CNS entries.
    writeAtrTable("atr=" + kCnsAtr.toHex().chopped(2) + "__");

    card.emplace(kCnsAtr, 0);
    QVERIFY2(card->insert(), qPrintable(card->error()));
}

void TestVakifirmaCard::cleanup()
{
    card.reset();
    shim.reset();
    hsm.reset();
    home.reset();
    output.reset();
}

void TestVakifirmaCard::writeAtrTable(const QByteArray& atrLine)
{
    QFile table(home->vakiFolder() + "/atr.ini");
    QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    table.write("; test table\n" + atrLine + "\nlib=" + ShimConfig::moduleName + "\n");
}

VakifirmaRun TestVakifirmaCard::sign(const QByteArray& pin)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", P11SHIM_DIR);
    return runVakifirma({"sign", "--force", "--pin-fd", "0", fixture("content.txt"),
                         output->filePath("signed.p7m")},
                        pin + "\n", env);
}

void TestVakifirmaCard::signsWithTheCardOfTheStoredReader()
{
    // The key was found on the reader's token (the other has none), and the
    // PIN went to that token.
    VakifirmaRun run = sign("99999999");
    QVERIFY2(run.exitCode == 6 && run.err.contains("PIN errato"), describe(run));

    run = sign(kPin);
    QVERIFY2(run.exitCode == 0, describe(run));
    run = runVakifirma({"verify", "--no-revocation", "--ca-dir", fixture("trusted"), output->filePath("signed.p7m")});
    QVERIFY2(run.exitCode == 0 && run.out.contains("Firmatario: MARIO ROSSI"), describe(run));
}

void TestVakifirmaCard::cardMissingOrUnknown()
{
    writeAtrTable("atr=3b00");
    VakifirmaRun run = sign(kPin);
    QVERIFY2(run.exitCode == 5, describe(run));
    QVERIFY2(run.err.contains("non è un dispositivo di firma riconosciuto (ATR non presente in "),
             describe(run));

    QVERIFY2(card->remove(), qPrintable(card->error()));
    run = sign(kPin);
    QVERIFY2(run.exitCode == 5, describe(run));
    QVERIFY2(run.err.contains("Nessuna carta nel lettore \"Virtual PCD 00 00\""), describe(run));
    QVERIFY(!QFileInfo::exists(output->filePath("signed.p7m")));
}

QTEST_GUILESS_MAIN(TestVakifirmaCard)
#include "tst_vakifirmacard.moc"
