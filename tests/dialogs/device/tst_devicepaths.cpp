// Each device command end to end, on the token ("Marvok", the shim's slot 0)
// and on the virtual card (its ATR mapped to the shim, slot 0 described as
// its reader): success, wrong and blocked PIN, the card inserted while the
// retry box is up, "Annulla" in that box, a session that does not open, a
// card without the CNS flag, the activation's opening check. After each
// change, unblock and activation pkcs11-tool says what the PINs now are.
#include <memory>
#include <optional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QtTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "dialogfixture.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/SbloccoPIN.h"
#include "dialogs/pinstate.h"

// What the scenario does to the test bed before the command runs.
enum class Scenario { Success, WrongPin, Blocked, LateCard, GiveUp, NoSession, NotCns, NoReader };

// QtTest keeps each row's cells as QVariants, so both enums need a metatype before addColumn and
// QFETCH can use them. The macro has to stand at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(Scenario)

namespace {

// Also a marker: unblock() compares the last expected text with this one to tell the exception box
// from an ordinary one, so the rows and that comparison must share it.
const QString kConnection = "ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA";
const QString kNoReader = "Nessun Lettore di SmartCard settato!\nNessuna operazione possibile.";
const QString kNotSupported = "Funzionalità non supportata per il dispositivo di firma inserito.\n";

// Adds one scenario for both devices. The cells go in as device, scenario, texts, so a test using
// it must have declared exactly these three columns, in this order, beforehand.
void addDeviceRows(const char* name, Scenario scenario, const QStringList& token,
                   const QStringList& card)
{
    // An empty token list means the scenario exists for the card alone, as with a late insertion
    // or a missing CNS flag. The card's list has no such meaning and must hold at least one text,
    // because the tests call texts.last().
    if (!token.isEmpty())
        QTest::newRow(qPrintable(QString("token: %1").arg(name)))
            << Device::Token << scenario << token;
    QTest::newRow(qPrintable(QString("card: %1").arg(name))) << Device::Card << scenario << card;
}

} // namespace

// Each test follows one pattern: prepare() arms the test bed, the real dialog or main window runs
// the command, the recorded boxes are compared with the row's texts, verifyLeftClean() checks what
// remains, and where the PINs matter they are asked of the token itself.
class TestDevicePaths : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;

    // Sets the device up for the scenario; the PIN the user types is the
    // user's own, or the wrong one.
    bool prepare(Device device, Scenario scenario, const QByteArray& userPin = testpins::user)
    {
        // An empty userPin leaves the token with its PUK only, which is the state the activation
        // tests start from.
        if (!env->makeToken(userPin))
            return false;
        const bool card = device == Device::Card;
        // The last argument is false only for the card in the two scenarios that begin with an
        // empty reader: card with LateCard gives !(true && true), so nothing is inserted, while
        // token with GiveUp gives !(false && ...), so the argument stays true.
        if (!env->use(device, scenario != Scenario::NotCns,
                      !(card && (scenario == Scenario::LateCard || scenario == Scenario::GiveUp))))
            return false;
        switch (scenario) {
        // Only the shim's answer to C_Login is forged; the token's own PIN is not locked. That is
        // why the tests can still find the old PIN working once the run is over.
        case Scenario::Blocked:
            env->shim.fail("C_Login", CKR_PIN_LOCKED);
            break;
        case Scenario::LateCard:
            // The card goes in while the retry box is up, just before that box is accepted, so the
            // next attempt finds it. A QVERIFY failing in this lambda leaves only the lambda: the
            // test is marked as failed but runs on.
            if (card)
                env->boxes.queueAcceptAfter([this] { QVERIFY(env->insertCard()); });
            break;
        // Queued whatever the device. On the card it answers the retry box; the one token row with
        // this scenario, in verification(), cancels the keypad instead.
        case Scenario::GiveUp:
            env->boxes.queueReject();
            break;
        case Scenario::NoSession:
            env->shim.fail("C_OpenSession", CKR_GENERAL_ERROR);
            break;
        // Must come after use(), which has just stored the device's reader; the empty name
        // replaces it.
        case Scenario::NoReader:
            env->storeReader(QString());
            break;
        // Success needs nothing more, a wrong PIN is typed by the test itself, and the missing CNS
        // flag was already handled through use().
        default:
            break;
        }
        return true;
    }

    // What every run leaves behind: no wait cursor, no PIN anywhere, the
    // library free for the next command.
    void verifyLeftClean()
    {
        // Qt keeps override cursors on a stack and returns null only when it is empty, so a
        // command that sets the wait cursor without restoring it on some path is caught here. A
        // check failing in this helper ends the helper, not the calling test.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY2(env->leakedPin().isEmpty(), env->leakedPin().constData());
        // A box shown under the wait cursor would look busy while it waits for the user, so the
        // cursor has to be restored before each box, not just at the end of the command.
        for (const RecordedBox& box : env->boxes.boxes())
            QVERIFY2(!box.waitCursor, qPrintable(box.text));
        // The forged failures go first: libraryFree() opens a session of its own, and in the
        // NoSession rows C_OpenSession would still be refused.
        env->shim.clear();
        QVERIFY(DialogFixture::libraryFree());
    }

    // The retry box has the same shape in every command; title, wording and parent vary. Only
    // verification() passes false for the parent, as its command belongs to the main window and
    // not to a dialog.
    void verifyRetryBox(const RecordedBox& box, const QString& title, const QString& text,
                        bool parent)
    {
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.buttons, (QStringList{"Ok", "Annulla"}));
        // With "Annulla" as the default, a stray Enter gives up instead of trying again.
        QCOMPARE(box.defaultButton, QString("Annulla"));
        QCOMPARE(box.hasParent, parent);
    }

private slots:
    // QtTest calls this before every data row, so each row gets a new home, token store and set of
    // recorders, and no PIN change or queued answer carries over to the next one.
    void init()
    {
        env.emplace();
        if (!env->missing().isEmpty())
            QSKIP(qPrintable(env->missing()));
    }
    // Runs after the test function has returned, so the dialogs and windows local to it are
    // destroyed before the fixture whose paths they were given.
    void cleanup() { env.reset(); }

    // ------------------------------------------------------------ change PIN
    void change_data()
    {
        // The column order must match the order in which addDeviceRows() streams the cells.
        QTest::addColumn<Device>("device");
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("texts");
        const QString retry = "Tentativo di comunicazione con il dispositivo di firma non "
                              "riuscito.\nAssicurarsi che sia ben collegato e premere Ok per "
                              "continuare\n";
        const QStringList done = {"Cambio del PIN eseguito correttamente"};
        addDeviceRows("success", Scenario::Success, done, done);
        const QStringList wrong = {"Impossibile effettuare l'operazione di Login!\nPIN errato"};
        addDeviceRows("wrong PIN", Scenario::WrongPin, wrong, wrong);
        // A blocked PIN is told how to unblock it.
        const QStringList locked = {
            "Impossibile effettuare l'operazione di Login!\nPIN bloccato\n\n" +
            pinstate::blockedText(pinstate::Secret::Pin)};
        addDeviceRows("blocked PIN", Scenario::Blocked, locked, locked);
        // Two boxes are expected in sequence, the retry box and then the success text, so
        // texts.last() marks this row as a success too.
        addDeviceRows("card inserted late", Scenario::LateCard, {}, QStringList{retry} + done);
        addDeviceRows("retry given up", Scenario::GiveUp, {}, {retry});
        // The same refused C_OpenSession is reported with different words on token and card, hence
        // two separate lists.
        addDeviceRows("no session", Scenario::NoSession, {kConnection},
                      {"Errore nella connessione al dispositivo di firma"});
        addDeviceRows("not a CNS card", Scenario::NotCns, {}, {kNotSupported});
    }
    void change()
    {
        QFETCH(Device, device);
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, texts);
        QVERIFY(prepare(device, scenario));

        CambioPIN dialog(nullptr, env->paths);
        dialog.show();
        // Only the WrongPin rows type a wrong old PIN. The Blocked rows type the right one and are
        // refused by the shim.
        fill(dialog,
             {{"oldPinEdit", scenario == Scenario::WrongPin ? testpins::wrong : testpins::user},
              {"newPinEdit", testpins::changed},
              {"repeatPinEdit", testpins::changed}});
        // The checks follow without any waiting: the whole command, boxes included, has to finish
        // within this click.
        pressOk(dialog);

        QCOMPARE(env->texts(), texts);
        // Success is derived from the row's last text and not from the scenario: {retry, done}
        // counts as a success, {retry} alone does not.
        const bool success = texts.last() == "Cambio del PIN eseguito correttamente";
        // After a failure the dialog stays open, so that the user can correct the entries and try
        // again.
        QCOMPARE(dialog.isVisible(), !success);
        if (success) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            const RecordedBox& box = env->boxes.boxes().last();
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.buttons, QStringList{standardText(QMessageBox::Close)});
        }
        for (const RecordedBox& box : env->boxes.boxes()) {
            QCOMPARE(box.title, QString("Cambio PIN"));
            QVERIFY(box.hasParent);
        }
        if (scenario == Scenario::LateCard || scenario == Scenario::GiveUp)
            verifyRetryBox(env->boxes.boxes().first(), "Cambio PIN", texts.first(), true);
        if (scenario == Scenario::NotCns) {
            QCOMPARE(env->boxes.boxes().first().icon, QMessageBox::Warning);
            // The change shows its box before it closes the library.
            QCOMPARE(env->boxes.boxes().first().state, QString("session"));
        }
        verifyLeftClean();
        // These scenarios must end before any login, which on a real device could use up a PIN
        // attempt. The shim's calls are not recorded in this test, so the log is searched instead.
        if (scenario == Scenario::NoSession || scenario == Scenario::GiveUp ||
            scenario == Scenario::NotCns)
            QVERIFY(!env->log().contains("C_Login"));
        // Asked of the token and not of the program: a success box without a real change, or a
        // change behind an error box, fails here.
        QVERIFY2(env->userPinIs(success ? testpins::changed : testpins::user),
                 qPrintable(env->hsm.lastError()));
    }

    // ------------------------------------------------------------ unblock PIN
    void unblock_data()
    {
        QTest::addColumn<Device>("device");
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("texts");
        // The wording differs slightly from the one in change_data() ("questa sia ben collegata"),
        // and texts are compared exactly, so the commands cannot share one string.
        const QString retry = "Tentativo di comunicazione con il dispositivo di firma non "
                              "riuscito.\nAssicurarsi che questa sia ben collegata e premere Ok "
                              "per continuare\n";
        const QStringList done = {"Sblocco del PIN eseguito correttamente"};
        addDeviceRows("success", Scenario::Success, done, done);
        const QStringList wrong = {"Impossibile effettuare l'operazione di Login!\nPIN errato"};
        addDeviceRows("wrong PUK", Scenario::WrongPin, wrong, wrong);
        // The secret typed here is the PUK, so the advice after "PIN bloccato" is the one for a
        // blocked PUK, although the first lines are the same as for the PIN.
        const QStringList locked = {
            "Impossibile effettuare l'operazione di Login!\nPIN bloccato\n\n" +
            pinstate::blockedText(pinstate::Secret::Puk)};
        addDeviceRows("blocked PUK", Scenario::Blocked, locked, locked);
        addDeviceRows("card inserted late", Scenario::LateCard, {}, QStringList{retry} + done);
        addDeviceRows("retry given up", Scenario::GiveUp, {}, {retry});
        // On the token the failure arrives as the exception box; on the card the dialog reports it
        // itself and names the PKCS#11 error armed in prepare().
        addDeviceRows("no session", Scenario::NoSession, {kConnection},
                      {"Errore nell'inizializzazione del dispositivo di firma\n"
                       "CKR_GENERAL_ERROR"});
        addDeviceRows("not a CNS card", Scenario::NotCns, {}, {kNotSupported});
        addDeviceRows("no reader", Scenario::NoReader, {kNoReader}, {kNoReader});
    }
    void unblock()
    {
        QFETCH(Device, device);
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, texts);
        // The user PIN is blocked, as far as the user knows: any value.
        QVERIFY(prepare(device, scenario));
        // Switched on before the dialog exists, so that a call made while it is being built or
        // shown would count against the "no reader" row as well.
        env->shim.recordCalls();

        SbloccoPIN dialog(nullptr, env->paths);
        dialog.show();
        fill(dialog, {{"pukEdit", scenario == Scenario::WrongPin ? testpins::wrong : testpins::puk},
                      {"newPinEdit", testpins::changed},
                      {"repeatPinEdit", testpins::changed}});
        pressOk(dialog);

        // The counts are compared first because the loop below indexes both lists; a missing box
        // would otherwise be read past the end.
        QCOMPARE(env->texts().size(), texts.size());
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(env->texts()[i], texts[i]);
        const bool success = texts.last() == "Sblocco del PIN eseguito correttamente";
        QCOMPARE(dialog.isVisible(), !success);
        // True only for the token's "no session" row. That box is titled "Errore" and has no
        // parent, while the dialog's own boxes carry its title and have one.
        const bool exceptionBox = texts.last() == kConnection;
        for (const RecordedBox& box : env->boxes.boxes()) {
            QCOMPARE(box.title, exceptionBox ? QString("Errore") : QString("Sblocco PIN"));
            QCOMPARE(box.hasParent, !exceptionBox);
        }
        if (scenario == Scenario::LateCard || scenario == Scenario::GiveUp)
            verifyRetryBox(env->boxes.boxes().first(), "Sblocco PIN", texts.first(), true);
        // Without a reader the command must stop before it touches PKCS#11 at all. The calls are
        // looked at before verifyLeftClean(), which clears the shim and opens a session itself.
        if (scenario == Scenario::NoReader)
            QVERIFY(env->shim.calls().isEmpty());
        verifyLeftClean();
        QVERIFY2(env->userPinIs(success ? testpins::changed : testpins::user),
                 qPrintable(env->hsm.lastError()));
        // The unblock uses the PUK but must leave it as it was, on success and after each kind of
        // failure.
        QVERIFY2(env->pukIs(testpins::puk), qPrintable(env->hsm.lastError()));
    }

    // ------------------------------------------------------------ activation
    // The opening check, then (when it offers the activation) the activation.
    void activation_data()
    {
        QTest::addColumn<Device>("device");
        QTest::addColumn<Scenario>("scenario");
        // True when the token gets a user PIN before the dialog opens, that is, when the opening
        // check should find nothing left to activate.
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("result"); // -1: still open
        const QString retry = "Tentativo di comunicazione con il dispositivo di firma non "
                              "riuscito.\nAssicurarsi che sia ben collegato e premere Ok per "
                              "continuare\n";
        const QString done = "Attivazione del PIN eseguita correttamente";
        // Plain int copies, because QtTest checks the type of each streamed cell: the enumerators
        // themselves would not match the int column.
        const int accepted = QDialog::Accepted;
        const int rejected = QDialog::Rejected;
        for (Device device : {Device::Token, Device::Card}) {
            const QString d = device == Device::Token ? "token: " : "card: ";
            // The row name is copied by newRow before the temporary dies.
            auto row = [&d](const char* name) { return (d + name).toUtf8(); };
            QTest::newRow(row("new device activated").constData())
                << device << Scenario::Success << false << QStringList{done} << accepted;
            // The refused login leaves the dialog open, hence -1. The text has no exclamation mark
            // after "Login", unlike the one in the change and unblock rows.
            QTest::newRow(row("wrong PUK").constData())
                << device << Scenario::WrongPin << false
                << QStringList{"Impossibile effettuare l'operazione di Login\nPIN errato"} << -1;
            QTest::newRow(row("no session at the check").constData())
                << device << Scenario::NoSession << false << QStringList{kConnection} << rejected;
            QTest::newRow(row("no reader").constData())
                << device << Scenario::NoReader << false << QStringList{kNoReader} << rejected;
        }
        // An already activated device ends differently by kind: the token's dialog is rejected,
        // the card's in the next row is accepted, each with its own text.
        QTest::newRow("token: already activated")
            << Device::Token << Scenario::Success << true
            << QStringList{"Il dispositivo di firma è già stato attivato"} << rejected;
        QTest::newRow("card: already activated")
            << Device::Card << Scenario::Success << true
            << QStringList{"Il PIN di firma è già stato attivato"} << accepted;
        QTest::newRow("card: not a CNS card")
            << Device::Card << Scenario::NotCns << false << QStringList{kNotSupported} << rejected;
        QTest::newRow("card: inserted late")
            << Device::Card << Scenario::LateCard << false << QStringList{retry, done} << accepted;
        QTest::newRow("card: retry given up")
            << Device::Card << Scenario::GiveUp << false << QStringList{retry} << rejected;
    }
    void activation()
    {
        QFETCH(Device, device);
        QFETCH(Scenario, scenario);
        QFETCH(bool, activated);
        QFETCH(QStringList, texts);
        QFETCH(int, result);
        // The null QByteArray makes a token without a user PIN; only the "already activated" rows
        // start with one.
        QVERIFY(prepare(device, scenario, activated ? testpins::user : QByteArray()));
        env->shim.recordCalls();

        Activate dialog(nullptr, env->paths);
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        // The buttons are disabled until the opening check has passed, which is what lets the wait
        // below use them as its signal.
        QVERIFY(!buttons->isEnabled());
        // Returns true in two cases, buttons enabled or dialog closed by the check, so the
        // visibility test that follows is needed to tell them apart.
        QVERIFY(waitFor(dialog, [buttons] { return buttons->isEnabled(); }));
        if (dialog.isVisible()) {
            QVERIFY(buttons->isEnabled());
            // The activation takes two steps: the PUK sets the envelope PIN as user PIN, then that
            // PIN is changed to the new one. After a full success only the last value is valid.
            fill(dialog,
                 {{"pukEdit", scenario == Scenario::WrongPin ? testpins::wrong : testpins::puk},
                  {"envelopePinEdit", testpins::user},
                  {"newPinEdit", testpins::changed},
                  {"repeatPinEdit", testpins::changed}});
            pressOk(dialog);
        }

        QCOMPARE(env->texts(), texts);
        // A result of -1 stands for a dialog still open; it cannot be confused with Rejected (0)
        // or Accepted (1).
        QCOMPARE(dialog.isVisible(), result == -1);
        if (result != -1)
            QCOMPARE(dialog.result(), result);
        for (const RecordedBox& box : env->boxes.boxes()) {
            QCOMPARE(box.title, QString("Attivazione PIN di Firma"));
            QVERIFY(box.hasParent);
        }
        if (scenario == Scenario::LateCard || scenario == Scenario::GiveUp) {
            verifyRetryBox(env->boxes.boxes().first(), "Attivazione PIN di Firma", texts.first(),
                           true);
        }
        if (scenario == Scenario::NoReader)
            QVERIFY(env->shim.calls().isEmpty());
        // The opening check closes the library before its box.
        if (scenario == Scenario::NotCns || activated)
            QCOMPARE(env->boxes.boxes().first().state, QString("closed"));
        verifyLeftClean();
        const bool success = texts.last() == "Attivazione del PIN eseguita correttamente";
        // The user PIN can be asked for only where one exists: after an activation it is the new
        // one, on a device activated beforehand it is still the one from prepare().
        if (success || activated)
            QVERIFY2(env->userPinIs(success ? testpins::changed : testpins::user),
                     qPrintable(env->hsm.lastError()));
        else // still a new device: nothing was set
            QVERIFY(!env->shim.calls().contains("C_InitPIN"));
        QVERIFY2(env->pukIs(testpins::puk), qPrintable(env->hsm.lastError()));
    }

    // The change refused at the last step: error 6 and error 0xA0 have texts
    // of their own, on token and card alike.
    void activationChangeRefused_data()
    {
        QTest::addColumn<Device>("device");
        // CK_RV is an unsigned long, which is a different metatype from qulonglong, so the column
        // fixes one type and each row casts its code to it.
        QTest::addColumn<qulonglong>("rv");
        QTest::addColumn<QString>("text");
        // After the first step the envelope PIN is active, and the user hears
        // so.
        const QString activated = "\n\nIl PIN di firma è stato comunque attivato con il PIN "
                                  "della busta: per sceglierne uno nuovo usare la funzione "
                                  "\"Cambio PIN\".";
        const QString blocked = "Impossibile effettuare l'operazione di Cambio PIN\n"
                                "PIN DI FIRMA DIGITALE BLOCCATO: Sbloccare la Marvok" +
                                activated;
        const QString incorrect =
            "Impossibile effettuare l'operazione di Cambio PIN\nPIN errato\n\nATTENZIONE:\n"
            "L'errore potrebbe indicare che la Marvok inserita ha il PIN di Carta\ndiverso dal "
            "PIN di Firma Digitale.\nUtilizzare l'opzione di menu \"PIN di Firma\" settando la "
            "voce \"Due PIN\";\npoi riprovare il cambio PIN digitando i PIN quando richiesti." +
            activated;
        // In PKCS#11 CKR_FUNCTION_FAILED is 0x6 and CKR_PIN_INCORRECT is 0xA0, the two codes the
        // row names refer to.
        QTest::newRow("token: error 6")
            << Device::Token << qulonglong(CKR_FUNCTION_FAILED) << blocked;
        QTest::newRow("card: error 6")
            << Device::Card << qulonglong(CKR_FUNCTION_FAILED) << blocked;
        QTest::newRow("token: error 0xA0")
            << Device::Token << qulonglong(CKR_PIN_INCORRECT) << incorrect;
        QTest::newRow("card: error 0xA0")
            << Device::Card << qulonglong(CKR_PIN_INCORRECT) << incorrect;
    }
    void activationChangeRefused()
    {
        QFETCH(Device, device);
        QFETCH(qulonglong, rv);
        QFETCH(QString, text);
        QVERIFY(prepare(device, Scenario::Success, QByteArray()));
        // Only the second step is refused. Setting the envelope PIN does not go through C_SetPIN,
        // so the device ends up activated but without the PIN the user chose.
        env->shim.fail("C_SetPIN", rv);

        Activate dialog(nullptr, env->paths);
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        QVERIFY(waitFor(dialog, [buttons] { return buttons->isEnabled(); }));
        fill(dialog, {{"pukEdit", testpins::puk},
                      {"envelopePinEdit", testpins::user},
                      {"newPinEdit", testpins::changed},
                      {"repeatPinEdit", testpins::changed}});
        pressOk(dialog);

        QCOMPARE(env->texts(), QStringList{text});
        // This box is titled "Attivazione PIN", without the "di Firma" that the boxes in
        // activation() carry.
        QCOMPARE(env->boxes.boxes().first().title, QString("Attivazione PIN"));
        QCOMPARE(env->boxes.boxes().first().icon, QMessageBox::Critical);
        QVERIFY(dialog.isVisible());
        verifyLeftClean();
        // The first step went through: the envelope PIN is the user PIN now.
        QVERIFY2(env->userPinIs(testpins::user), qPrintable(env->hsm.lastError()));
    }

    // ------------------------------------------------------------ verification
    void verification_data()
    {
        QTest::addColumn<Device>("device");
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("texts");
        const QString retry = "Tentativo di comunicazione con il dispositivo di firma non "
                              "riuscito.\nAssicurarsi che questo sia ben collegato e premere Ok "
                              "per continuare\n";
        const QString valid = "Dispositivo di firma valido";
        const QString unknown = "Dispositivo di firma NON RICONOSCIUTO";
        addDeviceRows("correct PIN", Scenario::Success, {valid, "PIN corretto"},
                      {valid, "PIN corretto"});
        // The token has no retry box to give up, so here GiveUp means a cancelled keypad: the
        // device data is shown and no PIN result follows. verification() looks for this row by
        // name, so the two strings must stay equal.
        QTest::newRow("token: keypad cancelled")
            << Device::Token << Scenario::GiveUp << QStringList{valid};
        addDeviceRows("wrong PIN", Scenario::WrongPin, {valid, "PIN errato"},
                      {valid, "PIN errato"});
        const QString blocked = "PIN bloccato\n\n" + pinstate::blockedText(pinstate::Secret::Pin);
        addDeviceRows("blocked PIN", Scenario::Blocked, {valid, blocked}, {valid, blocked});
        addDeviceRows("card inserted late", Scenario::LateCard, {}, {retry, valid, "PIN corretto"});
        QTest::newRow("card: retry given up")
            << Device::Card << Scenario::GiveUp << QStringList{retry};
        // With no session the token gives the connection error, whereas the card is reported as
        // not recognised.
        addDeviceRows("no session", Scenario::NoSession, {kConnection}, {unknown});
        addDeviceRows("no reader", Scenario::NoReader, {kNoReader}, {kNoReader});
    }
    void verification()
    {
        QFETCH(Device, device);
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, texts);
        // The start-up would ask for a missing reader: it is taken away after.
        QVERIFY(prepare(device, scenario == Scenario::NoReader ? Scenario::Success : scenario));
        std::unique_ptr<duraruvo> window = env->startWindow();
        QVERIFY(window);
        // Taken away only once the window is up, so the command meets the missing reader and the
        // start-up does not.
        if (scenario == Scenario::NoReader)
            env->storeReader(QString());
        if (device == Device::Token && scenario == Scenario::GiveUp)
            env->keypad.queueCancel();
        else
            env->keypad.queue(scenario == Scenario::WrongPin ? testpins::wrong : testpins::user);
        // Asked for after the start-up, so that the checks on calls below concern the verification
        // alone.
        env->shim.recordCalls();

        // The slot is called by name through the meta-object, and invokeMethod returns false if no
        // such slot is found. The direct connection runs it at once, so boxes and keypad are
        // finished when it returns.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "verificaSmartCard", Qt::DirectConnection));

        QStringList shown = env->texts();
        // One keypad is expected wherever a PIN was judged. The blocked text carries advice after
        // "PIN bloccato" and so is recognised by its scenario; a row such as {kConnection} gives
        // 0.
        int keypads = texts.contains("PIN corretto") || texts.contains("PIN errato") ||
                      scenario == Scenario::Blocked;
        if (QTest::currentDataTag() == QByteArray("token: keypad cancelled"))
            keypads = 1;
        QCOMPARE(env->keypad.opened(), keypads);
        QCOMPARE(shown.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            // This entry stands for the start of a longer text. The real box goes on with serial
            // number, model and reader, and the serial number changes with each token, so only
            // known pieces are compared.
            if (texts[i] == "Dispositivo di firma valido") {
                QVERIFY2(shown[i].startsWith("Dispositivo di firma valido\n\nNumero di serie: "),
                         qPrintable(shown[i]));
                // The model keeps the blank padding of its 16-byte PKCS#11 field: "SoftHSM v2" has
                // 10 characters, so 6 blanks follow.
                QVERIFY2(shown[i].contains("\nModello SmartCard: SoftHSM v2      "),
                         qPrintable(shown[i]));
                // The slot description is a 64-byte field, so the card's reader name is expected
                // padded to that width. For the token only the label is checked.
                const QString reader = device == Device::Card
                                           ? VirtualCard::readerName(0).leftJustified(64, ' ')
                                           : QString("\nLettore: ");
                QVERIFY2(shown[i].contains(reader), qPrintable(shown[i]));
                QCOMPARE(env->boxes.boxes()[i].icon, QMessageBox::Information);
            } else {
                QCOMPARE(shown[i], texts[i]);
            }
        }
        for (const RecordedBox& box : env->boxes.boxes())
            QCOMPARE(box.title, QString("Vaki Util"));
        if (scenario == Scenario::LateCard ||
            (device == Device::Card && scenario == Scenario::GiveUp))
            verifyRetryBox(env->boxes.boxes().first(), "Vaki Util", texts.first(), false);
        if (scenario == Scenario::NoReader)
            QVERIFY(env->shim.calls().isEmpty());
        // No login without a PIN: the cancelled keypad does open, so keypads is 1 there and the
        // scenario has to be tested as well.
        if (keypads == 0 || scenario == Scenario::GiveUp)
            QVERIFY(!env->shim.calls().contains("C_Login"));
        // After a correct PIN the command must log out again and not leave the device
        // authenticated.
        if (texts.last() == "PIN corretto")
            QVERIFY(env->shim.calls().contains("C_Logout"));
        verifyLeftClean();
    }

    // The module's maker and model are UTF-8 (PKCS#11's own encoding) and
    // blank-padded by bytes: an accented letter takes two bytes of the field,
    // so it is followed by one blank less than its letters suggest.
    void verificationDecodesUtf8_data()
    {
        QTest::addColumn<QByteArray>("manufacturer");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("shownManufacturer");
        QTest::addColumn<QString>("shownModel");
        // The fields are 32 bytes for the maker and 16 for the model. "Società Tecnè" has 13
        // letters but 15 bytes, leaving 17 blanks; "Però" has 4 letters and 5 bytes, leaving 11.
        // In the next row the texts take exactly 32 and 16 bytes, so there is no blank at all.
        QTest::newRow("accents, padded") << QByteArray("Società Tecnè") << QByteArray("Però")
                                         << QString::fromUtf8("Società Tecnè") + QString(17, ' ')
                                         << QString::fromUtf8("Però") + QString(11, ' ');
        // An accented letter in the last two bytes of a field with no blank.
        QTest::newRow("fields full to the last byte")
            << QByteArray("Fabbrica di dispositivi a Forlì") << QByteArray("Modello Tecnè 1")
            << QString::fromUtf8("Fabbrica di dispositivi a Forlì")
            << QString::fromUtf8("Modello Tecnè 1");
    }
    void verificationDecodesUtf8()
    {
        QFETCH(QByteArray, manufacturer);
        QFETCH(QByteArray, model);
        QFETCH(QString, shownManufacturer);
        QFETCH(QString, shownModel);
        QVERIFY(prepare(Device::Token, Scenario::Success));
        // Set before the window starts, so that the start-up and the verification see the same
        // description.
        env->shim.describeToken(0, manufacturer, model);
        std::unique_ptr<duraruvo> window = env->startWindow();
        QVERIFY(window);
        // Cancelling the keypad leaves the device box as the only one, and the text can be taken
        // from it directly.
        env->keypad.queueCancel();

        QVERIFY(QMetaObject::invokeMethod(window.get(), "verificaSmartCard", Qt::DirectConnection));

        const QStringList shown = env->texts();
        QCOMPARE(shown.size(), 1);
        const QString text = shown.first();
        QVERIFY2(text.contains("\nProduttore: " + shownManufacturer +
                               "\nModello SmartCard: " + shownModel),
                 qPrintable(text));
        // The model is the last thing in the box, so this also shows that its trailing blanks are
        // kept and that no stray byte follows a full field.
        QVERIFY2(text.endsWith(shownModel), qPrintable(text));
        verifyLeftClean();
    }
};

// Has the signature that vakiTestMain() takes as its run argument, and needs the QApplication
// created there. qExec returns 0 only when no test failed; vakiTestMain() turns other values into
// exit code 1.
int runDevicePathTests(int argc, char** argv)
{
    TestDevicePaths test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicepaths.moc"
