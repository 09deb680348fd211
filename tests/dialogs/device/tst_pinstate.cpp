// The PIN counters told around a login: before it, count low warns and final
// try asks ("Annulla" sends nothing, "Ok" goes on) while a locked flag, no
// proof before a first login, stops nothing; for the user PIN (verification,
// change) and for the PUK (unblock, the activation's first step). After a
// refusal the dialog's box says what is true now. The shim sets the token's
// flags and fails calls.
#include <memory>
#include <optional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QtTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "dialogfixture.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/SbloccoPIN.h"
#include "dialogs/pinstate.h"

using pinstate::Secret;

class TestPinState : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;

    static QString description(CK_RV rv)
    {
        ErrNum = rv;
        return QString::fromUtf8(kvGetErrDescr());
    }

    static const QString& successText(const QString& command)
    {
        static const QMap<QString, QString> texts = {
            {"change", "Cambio del PIN eseguito correttamente"},
            {"unblock", "Sblocco del PIN eseguito correttamente"},
            {"activation", "Attivazione del PIN eseguita correttamente"},
            {"verification", "PIN corretto"}};
        return texts.find(command).value();
    }

    // Runs the command with the test's PINs; the dialog stays alive for the
    // checks in `dialog`.
    void run(const QString& command, std::unique_ptr<QDialog>& dialog,
             std::unique_ptr<duraruvo>& window)
    {
        if (command == "change") {
            dialog = std::make_unique<CambioPIN>(nullptr, env->paths);
            dialog->show();
            fill(*dialog, {{"oldPinEdit", testpins::user},
                           {"newPinEdit", testpins::changed},
                           {"repeatPinEdit", testpins::changed}});
            pressOk(*dialog);
        } else if (command == "unblock") {
            dialog = std::make_unique<SbloccoPIN>(nullptr, env->paths);
            dialog->show();
            fill(*dialog, {{"pukEdit", testpins::puk},
                           {"newPinEdit", testpins::changed},
                           {"repeatPinEdit", testpins::changed}});
            pressOk(*dialog);
        } else if (command == "activation") {
            dialog = std::make_unique<Activate>(nullptr, env->paths);
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(waitFor(*dialog, [buttons] { return buttons->isEnabled(); }));
            QVERIFY(dialog->isVisible());
            fill(*dialog, {{"pukEdit", testpins::puk},
                           {"envelopePinEdit", testpins::user},
                           {"newPinEdit", testpins::changed},
                           {"repeatPinEdit", testpins::changed}});
            pressOk(*dialog);
        } else {
            window = env->startWindow();
            QVERIFY(window);
            env->keypad.queue(testpins::user);
            QVERIFY(
                QMetaObject::invokeMethod(window.get(), "verificaSmartCard", Qt::DirectConnection));
        }
    }

private slots:
    void init()
    {
        env.emplace();
        if (!env->missing().isEmpty())
            QSKIP(qPrintable(env->missing()));
    }
    void cleanup() { env.reset(); }

    void counters_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<bool>("confirm"); // the answer to the final-try question
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("logins"); // C_Login calls that reached the device

        struct Command
        {
            const char* name;
            Secret secret;
            int loginsBefore; // logins of the steps before the checked one
            int logins;       // logins of the whole command
        };
        const Command commands[] = {{"verification", Secret::Pin, 0, 1},
                                    {"change", Secret::Pin, 0, 1},
                                    {"unblock", Secret::Puk, 0, 1},
                                    {"activation", Secret::Puk, 0, 2}};
        for (const Command& c : commands) {
            const bool puk = c.secret == Secret::Puk;
            const QString name = QString("%1, %2: ").arg(c.name, puk ? "PUK" : "PIN");
            const QString done = successText(c.name);
            QStringList before;
            if (QString(c.name) == "verification")
                before << "Dispositivo di firma valido";
            const qulonglong low = puk ? CKF_SO_PIN_COUNT_LOW : CKF_USER_PIN_COUNT_LOW;
            const qulonglong last = puk ? CKF_SO_PIN_FINAL_TRY : CKF_USER_PIN_FINAL_TRY;
            const qulonglong locked = puk ? CKF_SO_PIN_LOCKED : CKF_USER_PIN_LOCKED;
            QTest::newRow(qPrintable(name + "count low"))
                << c.name << low << true
                << (before + QStringList{pinstate::countLowText(c.secret), done}) << c.logins;
            QTest::newRow(qPrintable(name + "final try, cancelled"))
                << c.name << (last | low) << false
                << (before + QStringList{pinstate::finalTryText(c.secret)}) << c.loginsBefore;
            QTest::newRow(qPrintable(name + "final try, confirmed"))
                << c.name << (last | low) << true
                << (before + QStringList{pinstate::finalTryText(c.secret), done}) << c.logins;
            // OpenSC reports every CNS card locked until a PIN was sent.
            QTest::newRow(qPrintable(name + "locked flag before the login"))
                << c.name << (locked | low) << true << (before + QStringList{done}) << c.logins;
        }
        // The activation asks everything before its first step: the PIN it
        // has just set has fresh counters, whatever the module said before.
        QTest::newRow("activation, PIN's final try")
            << "activation" << qulonglong(CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW) << true
            << QStringList{successText("activation")} << 2;
        // The PUK unblocks a locked PIN; the PIN's counters do not stop it.
        QTest::newRow("unblock of a locked PIN")
            << "unblock" << qulonglong(CKF_USER_PIN_LOCKED | CKF_USER_PIN_FINAL_TRY) << true
            << QStringList{successText("unblock")} << 1;
    }
    void counters()
    {
        QFETCH(QString, command);
        QFETCH(qulonglong, flags);
        QFETCH(bool, confirm);
        QFETCH(QStringList, texts);
        QFETCH(int, logins);
        // The activation wants a new device.
        QVERIFY(env->makeToken(command == "activation" ? QByteArray() : testpins::user));
        QVERIFY(env->use(Device::Token));
        env->shim.setTokenFlags(0, flags);
        env->shim.recordCalls();
        if (command == "verification")
            env->boxes.queueAccept(); // "Dispositivo di firma valido"
        if (confirm)
            env->boxes.queueAccept();
        else
            env->boxes.queueReject();

        std::unique_ptr<QDialog> dialog;
        std::unique_ptr<duraruvo> window;
        run(command, dialog, window);

        QStringList shown = env->texts();
        if (command == "verification" && !shown.isEmpty())
            shown[0] = shown[0].section('\n', 0, 0);
        QCOMPARE(shown, texts);
        QCOMPARE(env->shim.calls().count("C_Login"), logins);
        const bool success = texts.last() == successText(command);
        if (dialog)
            QCOMPARE(dialog->isVisible(), !success);
        for (const RecordedBox& box : env->boxes.boxes()) {
            QVERIFY(!box.waitCursor);
            if (box.text == pinstate::finalTryText(Secret::Pin) ||
                box.text == pinstate::finalTryText(Secret::Puk)) {
                QCOMPARE(box.icon, QMessageBox::Warning);
                QCOMPARE(box.buttons, (QStringList{"Ok", "Annulla"}));
                QCOMPARE(box.defaultButton, QString("Annulla"));
            }
            if (box.text == pinstate::countLowText(Secret::Pin) ||
                box.text == pinstate::countLowText(Secret::Puk))
                QCOMPARE(box.icon, QMessageBox::Warning);
        }
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY2(env->leakedPin().isEmpty(), env->leakedPin().constData());
        // Nothing was left open, whatever the answer.
        env->shim.clear();
        QVERIFY(DialogFixture::libraryFree());
        // What the device holds now.
        const bool changes = command != "verification";
        const bool activationHalfDone = command == "activation" && logins == 1;
        QByteArray expected = testpins::user;
        if (success && changes)
            expected = testpins::changed;
        if (command == "activation" && !success && !activationHalfDone) {
            // Nothing sent: still a new device.
            QCOMPARE(env->shim.calls().count("C_InitPIN"), 0);
        } else {
            QVERIFY2(env->userPinIs(expected), qPrintable(env->hsm.lastError()));
        }
    }

    // A refusal, whichever call reports it, ends in the dialog's login box,
    // with what is true now; a failure after the activation's first step says
    // that the envelope PIN is active.
    void refusals_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<qulonglong>("rv");
        QTest::addColumn<QString>("text");

        const QString blocked = "\n\n" + pinstate::blockedText(Secret::Pin);
        QTest::newRow("change, PIN blocked")
            << "change" << QByteArray("C_Login") << qulonglong(CKR_PIN_LOCKED)
            << "Impossibile effettuare l'operazione di Login!\nPIN bloccato" + blocked;
        QTest::newRow("verification, PIN blocked")
            << "verification" << QByteArray("C_Login") << qulonglong(CKR_PIN_LOCKED)
            << "PIN bloccato" + blocked;
        QTest::newRow("unblock, PUK refused at the PIN's initialisation")
            << "unblock" << QByteArray("C_InitPIN") << qulonglong(CKR_PIN_INCORRECT)
            << "Impossibile effettuare l'operazione di Login!\nPIN errato";
        QTest::newRow("unblock, initialisation failing otherwise")
            << "unblock" << QByteArray("C_InitPIN") << qulonglong(CKR_DEVICE_ERROR)
            << "Impossibile effettuare l'operazione di Sblocco Pin!\n" +
                   description(CKR_DEVICE_ERROR);
        QTest::newRow("activation, PUK refused at the PIN's initialisation")
            << "activation" << QByteArray("C_InitPIN") << qulonglong(CKR_PIN_INCORRECT)
            << "Impossibile effettuare l'operazione di Login\nPIN errato";
        QTest::newRow("activation, second step fails")
            << "activation" << QByteArray("C_SetPIN") << qulonglong(CKR_DEVICE_ERROR)
            << "Impossibile effettuare l'operazione di Cambio PIN\n" +
                   description(CKR_DEVICE_ERROR) +
                   "\n\nIl PIN di firma è stato comunque attivato con il PIN della busta: per "
                   "sceglierne uno nuovo usare la funzione \"Cambio PIN\".";
    }
    void refusals()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, call);
        QFETCH(qulonglong, rv);
        QFETCH(QString, text);
        QVERIFY(env->makeToken(command == "activation" ? QByteArray() : testpins::user));
        QVERIFY(env->use(Device::Token));
        env->shim.fail(call.constData(), rv);
        if (command == "verification")
            env->boxes.queueAccept(); // "Dispositivo di firma valido"

        std::unique_ptr<QDialog> dialog;
        std::unique_ptr<duraruvo> window;
        run(command, dialog, window);

        QStringList shown = env->texts();
        if (command == "verification" && !shown.isEmpty())
            shown.removeFirst();
        QCOMPARE(shown, QStringList{text});
        if (dialog)
            QVERIFY(dialog->isVisible());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        env->shim.clear();
        QVERIFY(DialogFixture::libraryFree());
        QVERIFY2(env->leakedPin().isEmpty(), env->leakedPin().constData());
    }

    // SoftHSM2 itself counts a wrong PIN: the next change warns before it
    // sends the right one.
    void realModuleCountsAWrongPin()
    {
        QVERIFY(env->makeToken());
        QVERIFY(env->use(Device::Token));
        CambioPIN dialog(nullptr, env->paths);
        dialog.show();
        fill(dialog, {{"oldPinEdit", testpins::wrong},
                      {"newPinEdit", testpins::changed},
                      {"repeatPinEdit", testpins::changed}});
        pressOk(dialog);
        fill(dialog, {{"oldPinEdit", testpins::user}});
        pressOk(dialog);

        QCOMPARE(env->texts(),
                 (QStringList{"Impossibile effettuare l'operazione di Login!\nPIN errato",
                              pinstate::countLowText(Secret::Pin),
                              "Cambio del PIN eseguito correttamente"}));
        QVERIFY(!dialog.isVisible());
        QVERIFY2(env->userPinIs(testpins::changed), qPrintable(env->hsm.lastError()));
        QVERIFY(env->leakedPin().isEmpty());
    }
};

int runPinStateTests(int argc, char** argv)
{
    TestPinState test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pinstate.moc"
