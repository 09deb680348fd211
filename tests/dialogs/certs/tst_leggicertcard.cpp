// The certificate list on a card: a virtual card in the machine's vpcd
// reader, whose ATR the test's atr.ini maps to the shim; the shim describes
// its slot with that reader's name. Covers the card that answers, the retry
// box while it does not, and a card whose session cannot be opened.
#include <optional>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QSettings>
#include <QtTest>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "certdialogfixture.h"
#include "certfixture.h"
#include "dialogs/LeggiCert.h"
#include "testbed/virtualcard.h"

namespace {

const QByteArray kCnsAtr =
    QByteArray::fromHex("3bff1800ff8131fe55006b02090200010101434e531031809f");

const QString kRetryText = "Tentativo di comunicazione con la SmartCard non riuscito.\nAssicurarsi "
                           "che questa sia ben collegata e premere Ok per continuare\n";

QString commonNameOf(QByteArray der)
{
    char name[128] = {};
    kvGetSubjectCN(reinterpret_cast<unsigned char*>(der.data()), der.size(), name, sizeof name);
    return QString::fromLatin1(name);
}

int entries(LeggiCert& dialog)
{
    return dialog.findChild<QListWidget*>("certificateList")->count();
}

} // namespace

class TestLeggiCertCard : public QObject
{
    Q_OBJECT

private:
    std::optional<CertDialogEnv> env;
    std::optional<VirtualCard> card;

private slots:
    void initTestCase()
    {
        QString why;
        if (!VirtualCard::vpcdAvailable(&why))
            QSKIP(qPrintable(why));
        if (!certfixture::available())
            QSKIP("test certificates missing: run tests/cardlib/certs/make-certs.sh");
        QVERIFY(trustTestAuthority());
    }
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        QCOMPARE(env->makeToken({"new", "old"}), QString());
        env->shim.describeSlot(0, VirtualCard::readerName(0).toLocal8Bit());
        env->storeReader(VirtualCard::readerName(0));

        QFile table(env->paths.atrTable());
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("atr=" + kCnsAtr.toHex() + "\nlib=" + ShimConfig::moduleName + "\n");
        table.close();
        card.emplace(kCnsAtr, 0);
    }
    void cleanup()
    {
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!kv::p11::moduleLoaded());
        card.reset();
        env.reset();
    }

    void readsTheCard()
    {
        QVERIFY2(card->insert(), qPrintable(card->error()));
        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        QVERIFY(waitForReading(&dialog));

        QCOMPARE(entries(dialog), 2);
        QVERIFY(env->boxes.boxes().isEmpty());
    }

    // A reader whose module makes two tokens of the card (one per PIN): the
    // list has the certificates of both, one held by both tokens once. The
    // library's reading tells each certificate's slot, in the tokens' order,
    // and leaves the session on the slot it was on.
    void everyTokenOfTheReaderOnce()
    {
        QVERIFY(env->hsm.initToken("CNS1", testpins::so, testpins::user));
        QVERIFY(env->hsm.writeCertificate("CNS1", certfixture::der("old"), "0a", "old"));
        QVERIFY(env->hsm.writeCertificate("CNS1", certfixture::der("tinit"), "0b", "tinit"));
        env->shim.describeSlot(1, VirtualCard::readerName(0).toLocal8Bit());
        QVERIFY2(card->insert(), qPrintable(card->error()));

        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        QVERIFY(waitForReading(&dialog));
        QVERIFY(env->boxes.boxes().isEmpty());
        QStringList listed;
        auto* list = dialog.findChild<QListWidget*>("certificateList");
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        QStringList expected;
        for (const char* name : {"new", "old", "tinit"})
            expected << commonNameOf(certfixture::der(name));
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);

        const QByteArray reader = VirtualCard::readerName(0).toLocal8Bit();
        QCOMPARE(kvInitialize(reader.constData(), ShimConfig::moduleName, 1), 0);
        std::vector<certData> certs;
        std::vector<unsigned long> certSlots;
        const int rc = kvReadReaderCerts(certs, &certSlots);
        const unsigned long sessionSlot = kvGetSlot();
        kvFinalize();
        QCOMPARE(rc, 0);
        QCOMPARE(certSlots, (std::vector<unsigned long>{0, 0, 1}));
        QCOMPARE(certs.size(), std::size_t(3));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(certs[2].value),
                            static_cast<int>(certs[2].valueLen)),
                 certfixture::der("tinit"));
        QCOMPARE(sessionSlot, 0UL);
    }

    // "Annulla" while the reader is empty closes the list at once. That way
    // out rejects the dialog without a close event, so the place the user
    // gave it is not kept: the next list opens where the last close left it.
    void cancelWhileTheCardIsAbsent()
    {
        {
            QSettings settings(env->paths.settingsFile(), QSettings::IniFormat);
            settings.setValue("Windows/leggicert_pos", QPoint(311, 222));
            settings.setValue("Windows/leggicert_size", QSize(611, 466));
        }
        env->boxes.queuePress("Annulla");
        LeggiCert dialog(nullptr, env->paths);
        dialog.move(250, 260);
        dialog.resize(700, 480);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));

        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(env->boxes.boxes().size(), 1);
        const RecordedBox& box = env->boxes.boxes().first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("Lettura Certificati"));
        QCOMPARE(box.text, kRetryText);
        QCOMPARE(box.buttons.size(), 2);
        QVERIFY(box.buttons.contains("Ok") && box.buttons.contains("Annulla"));
        QCOMPARE(entries(dialog), 0);

        QSettings settings(env->paths.settingsFile(), QSettings::IniFormat);
        QCOMPARE(settings.value("Windows/leggicert_pos").toPoint(), QPoint(311, 222));
        QCOMPARE(settings.value("Windows/leggicert_size").toSize(), QSize(611, 466));
    }

    // "Ok" probes again; once the card is in, the list is read.
    void retryFindsTheCardInserted()
    {
        for (int i = 0; i < 5; ++i)
            env->boxes.queuePress("Ok");
        QTimer inserter;
        inserter.setInterval(10);
        connect(&inserter, &QTimer::timeout, [&] {
            if (!env->boxes.boxes().isEmpty() && !card->isInserted()) {
                inserter.stop();
                card->insert();
            }
        });
        inserter.start();

        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        QVERIFY(waitForReading(&dialog, 60000));

        QVERIFY(card->isInserted());
        QVERIFY(!env->boxes.boxes().isEmpty());
        for (const RecordedBox& box : env->boxes.boxes())
            QCOMPARE(box.text, kRetryText);
        QCOMPARE(entries(dialog), 2);
        QVERIFY(dialog.isVisible());
    }

    // The card answers, but no slot of its module belongs to the reader.
    void cardWhoseSessionCannotOpen()
    {
        env->shim.describeSlot(0, "Lettore di un altro");
        QVERIFY2(card->insert(), qPrintable(card->error()));
        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        QVERIFY(waitForReading(&dialog));

        QCOMPARE(env->boxes.boxes().size(), 1);
        QCOMPARE(env->boxes.boxes().first().icon, QMessageBox::Critical);
        QCOMPARE(env->boxes.boxes().first().text,
                 QString("ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA"));
        QCOMPARE(entries(dialog), 0);
    }
};

QTEST_MAIN(TestLeggiCertCard)
#include "tst_leggicertcard.moc"
