// The program's main window on the demo device, driven as a newcomer drives
// it: every command through its action, every window answered as a user
// would answer it, the texts the user reads checked.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

#include "app/application.h"
#include "app/duraruvo.h"
#include "tests/demo/demodevice.h"
#include "tests/demo/modalscript.h"

namespace {

const QString kReader0 = QStringLiteral("Virtual PCD 00 00");
const QString kReader1 = QStringLiteral("Virtual PCD 00 01");

} // namespace

class TestDemoApp : public QObject
{
    Q_OBJECT

private:
    DemoDevice demo;

    void storeReader(const QString& reader)
    {
        QSettings settings(demo.home() + "/.vaki/vaki.ini", QSettings::IniFormat);
        settings.setValue("Settings/reader", reader);
    }
    // Runs one command of a fresh main window with `script` answering it.
    static void run(const char* action, ModalScript& script)
    {
        duraruvo window;
        window.show();
        auto* command = window.findChild<QAction*>(QLatin1String(action));
        QVERIFY(command != nullptr);
        command->trigger();
        QVERIFY2(script.finished(), qPrintable("left over: " + script.unexpected.join(" | ") +
                                               "\nboxes: " + script.boxes.join(" | ")));
    }
    static void verifyDevice(const QString& pin, const QString& reader)
    {
        ModalScript script;
        script.answerBox();
        script.typePin(pin);
        script.answerBox();
        run("verificaAct", script);
        QCOMPARE(script.boxes.size(), 2);
        QVERIFY2(script.boxes[0].startsWith("Vaki Util: Dispositivo di firma valido\n\n"),
                 qPrintable(script.boxes[0]));
        QVERIFY2(script.boxes[0].contains("\nLettore: " + reader), qPrintable(script.boxes[0]));
        QCOMPARE(script.boxes[1], QString("Vaki Util: PIN corretto"));
    }
    static void changePin(const QString& from, const QString& to)
    {
        ModalScript script;
        script.fillAndPress({{"oldPinEdit", from}, {"newPinEdit", to}, {"repeatPinEdit", to}});
        script.answerBox();
        run("cambioPINAct", script);
        QCOMPARE(script.boxes.size(), 1);
        QVERIFY2(script.boxes[0].endsWith(": Cambio del PIN eseguito correttamente"),
                 qPrintable(script.boxes[0]));
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (!VirtualCard::vpcdAvailable(&why))
            QSKIP(qPrintable(why));
        prepareApplication();
        QVERIFY2(demo.setUp(), qPrintable(demo.error()));
        QVERIFY2(demo.enter(), qPrintable(demo.error()));
        QVERIFY2(demo.insertCards(), qPrintable(demo.error()));
    }
    void init() { storeReader(kReader0); }
    void cleanupTestCase() { demo.removeCards(); }

    // The card in the preset reader: recognised, described, its PIN accepted.
    void verificationWithPinTest() { verifyDevice(DemoDevice::pin, kReader0); }

    // "Marvok" reaches the active SoftHSM2 token through the token's module.
    void verificationThroughMarvok()
    {
        storeReader("Marvok");
        verifyDevice(DemoDevice::pin, "Marvok");
    }

    // A change of PIN, the new PIN tested, and the change back.
    void pinChangeAndBack()
    {
        const QString other = QStringLiteral("24682468");
        changePin(DemoDevice::pin, other);
        verifyDevice(other, kReader0);
        changePin(other, DemoDevice::pin);
        verifyDevice(DemoDevice::pin, kReader0);
    }

    // The card's two certificates, the authentication one of the PIN CNS0
    // and the signature one of CNS1 (OpenSC shows each PIN as a token), are
    // listed in that order with their details pages; the list closes on
    // "Annulla".
    void certificateList()
    {
        QStringList names;
        QStringList pages;
        ModalScript script;
        script.add([&](QWidget* window) {
            auto* list = window->findChild<QListWidget*>("certificateList");
            auto* stack = window->findChild<QStackedWidget*>("certificatePages");
            auto* close = window->findChild<QPushButton*>("closeButton");
            if (list == nullptr || stack == nullptr || close == nullptr || list->count() < 1)
                return false;
            for (int row = 0; row < list->count(); ++row) {
                list->setCurrentRow(row);
                names.append(list->item(row)->text());
                auto* fields = stack->currentWidget()->findChild<QLabel*>("fieldTable");
                pages.append(fields != nullptr ? fields->text() : QString());
            }
            QTimer::singleShot(0, close, &QPushButton::click);
            return true;
        });
        run("leggiCertAct", script);
        QCOMPARE(names,
                 (QStringList{"ROSSI/MARIO/RSSMRA80A01H501U/7420000100000001", "ROSSI MARIO"}));
        for (const QString& page : pages) {
            QVERIFY2(page.contains("ROSSI") && page.contains("MARIO") &&
                         page.contains("RSSMRA80A01H501U") && page.contains("VaKi Demo CA"),
                     qPrintable(page));
        }
    }

    // The PUK sets a new PIN (here the same one, so the demo stays as printed).
    void unblockWithPuk()
    {
        {
            ModalScript script;
            script.fillAndPress({{"pukEdit", DemoDevice::puk},
                                 {"newPinEdit", DemoDevice::pin},
                                 {"repeatPinEdit", DemoDevice::pin}});
            script.answerBox();
            run("sbloccoAct", script);
            QCOMPARE(script.boxes.size(), 1);
            QVERIFY2(script.boxes[0].endsWith(": Sblocco del PIN eseguito correttamente"),
                     qPrintable(script.boxes[0]));
        }
        verifyDevice(DemoDevice::pin, kReader0);
    }

    // The new card in the second reader is activated with its envelope codes;
    // its chosen PIN works at once, and a second activation is refused.
    void activationOfTheNewCard()
    {
        storeReader(kReader1);
        const QString chosen = QStringLiteral("11223344");
        {
            ModalScript script;
            script.fillAndPress({{"pukEdit", DemoDevice::puk},
                                 {"envelopePinEdit", DemoDevice::puk},
                                 {"newPinEdit", chosen},
                                 {"repeatPinEdit", chosen}});
            script.answerBox();
            run("attivazioneAct", script);
            QCOMPARE(script.boxes, QStringList{"Attivazione PIN di Firma: Attivazione del PIN "
                                               "eseguita correttamente"});
        }
        verifyDevice(chosen, kReader1);

        ModalScript again;
        again.answerBox();
        run("attivazioneAct", again);
        QCOMPARE(again.boxes,
                 QStringList{"Attivazione PIN di Firma: Il PIN di firma è già stato attivato"});
    }
};

QTEST_MAIN(TestDemoApp)
#include "tst_demoapp.moc"
