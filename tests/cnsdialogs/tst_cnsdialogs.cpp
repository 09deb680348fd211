// Every PIN action of the program, through its real dialogs, on the virtual
// CNS card as a card holder's machine meets it: the shipped atr.ini, Debian's
// opensc-pkcs11.so with its configuration as installed, RSA-1024 and
// RSA-2048 cards. What reached the card is read from the card's own state and
// log; what the PINs are afterwards is asked of OpenSC with pkcs11-tool.
#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/duraruvo.h"
#include "app/exception.h"
#include "app/globals.h"
#include "cardlib/kvP11.h"
#include "cardlib/p11state.h"
#include "cnsbed.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/Pin.h"
#include "dialogs/SbloccoPIN.h"
#include "dialogs/pinstate.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

using pinstate::Secret;

namespace {

// One action of the user and the boxes it shows. The verification's first
// box is compared by its first line only.
struct Step
{
    QString action; // "verify", "change", "unblock", "activate"
    // What it holds depends on the action: the PIN typed on the keypad for "verify", the old PIN
    // for "change", the PUK for "unblock". "activate" ignores it.
    QByteArray secret;
    // Whole texts in the order shown, so a missing, extra or reordered box fails the step.
    QStringList texts;
};

const QString kValid = "Dispositivo di firma valido";
const QString kLogin = "Impossibile effettuare l'operazione di Login!\n";

// Answers the PIN keypad with the queued PIN.
class Keypad : public QObject
{
public:
    Keypad()
    {
        // With interval 0 the timer fires on each pass of the event loop, including the nested
        // loop that a modal keypad runs while the code that opened it is blocked.
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* keypad = qobject_cast<Pin*>(QApplication::activeModalWidget());
            // One keypad may be seen by several polls before it disappears, and must be answered
            // only once.
            if (keypad == nullptr || keypad == handled || !keypad->isVisible())
                return;
            // Marked before the click, because the click may close the keypad and the pointer
            // should not be needed afterwards.
            handled = keypad;
            keypad->findChild<QLineEdit*>("display")->setText(QString::fromLatin1(answer));
            keypad->findChild<QAbstractButton*>("okButton")->click();
        });
        timer.start();
    }
    QByteArray answer;

private:
    QTimer timer;
    // A QPointer clears itself when the keypad is destroyed, so a later keypad that happens to get
    // the same address still counts as new.
    QPointer<QObject> handled;
};

// Fields are found by object name, so renaming a widget in a dialog breaks the steps that fill it.
void fill(QDialog& dialog, const QList<QPair<const char*, QByteArray>>& fields)
{
    for (const auto& field : fields)
        dialog.findChild<QLineEdit*>(field.first)->setText(QString::fromLatin1(field.second));
}

void pressOk(QDialog& dialog)
{
    // click() does nothing on a disabled button. The expected box would then not appear, and the
    // comparison of texts in actions() would fail.
    dialog.findChild<QPushButton*>("okButton")->click();
}

} // namespace

// Test columns carry their values as QVariant, which needs the type registered. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestCnsDialogs : public QObject
{
    Q_OBJECT

    cnsbed::Cards cards;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<cnsbed::Card> card;
    std::unique_ptr<duraruvo> window;
    Keypad keypad;

    // Texts of the boxes recorded from index `from` on: actions() passes the count before a step
    // to get that step's boxes alone, leakedPin() passes 0 for all of them.
    QStringList texts(int from) const
    {
        QStringList result;
        for (int i = from; i < boxes->boxes().size(); ++i) {
            const QString text = boxes->boxes()[i].text;
            result << (text.startsWith(kValid) ? text.section('\n', 0, 0) : text);
        }
        return result;
    }

    // A failed check in here returns from run() only; actions() still goes on to compare the
    // boxes.
    void run(const Step& step)
    {
        if (step.action == "verify") {
            keypad.answer = step.secret;
            // A direct connection runs the slot inside this call, so it returns once the
            // verification is over. Meanwhile the keypad's timer types the answer set above.
            QVERIFY(
                QMetaObject::invokeMethod(window.get(), "verificaSmartCard", Qt::DirectConnection));
        } else if (step.action == "change") {
            CambioPIN dialog(window.get());
            dialog.show();
            // Starting from `changed` the new PIN is `pin`; from any other secret, the wrong one
            // included, it is `changed`.
            const QByteArray next = step.secret == cnsbed::changed ? cnsbed::pin : cnsbed::changed;
            fill(dialog,
                 {{"oldPinEdit", step.secret}, {"newPinEdit", next}, {"repeatPinEdit", next}});
            pressOk(dialog);
        } else if (step.action == "unblock") {
            SbloccoPIN dialog(window.get());
            dialog.show();
            fill(dialog, {{"pukEdit", step.secret},
                          {"newPinEdit", cnsbed::changed},
                          {"repeatPinEdit", cnsbed::changed}});
            pressOk(dialog);
        } else if (step.action == "activate") {
            Activate dialog(window.get());
            dialog.show();
            // Nothing is pressed here: the dialog has to close by itself, and waiting keeps its
            // events running, for 30 seconds at most.
            QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
        } else {
            QFAIL(qPrintable("unknown action " + step.action));
        }
    }

    // Returns the first secret found in the log, the settings or the box texts, or an empty array
    // if none is there. A settings file that can't be opened counts as empty.
    QByteArray leakedPin() const
    {
        QFile settings(duraRuvoINI);
        const QByteArray settingsText =
            settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
        const QByteArray log = home->log();
        const QString shown = texts(0).join('\n');
        for (const QByteArray& secret : cnsbed::all) {
            if (log.contains(secret) || settingsText.contains(secret) ||
                shown.contains(QString::fromLatin1(secret)))
                return secret;
        }
        return QByteArray();
    }

private slots:
    void initTestCase()
    {
        const QString why = cnsbed::missing();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QString error;
        // The cards are made once per key size; each row works on a fresh copy, so used tries and
        // changed PINs don't carry over.
        QVERIFY2(cards.make(1024, &error), qPrintable(error));
        QVERIFY2(cards.make(2048, &error), qPrintable(error));
    }
    void init()
    {
        home = std::make_unique<TempHome>();
        QDir().mkpath(home->vakiFolder());
        // These globals must point into the temporary home before a window is built, or the
        // program would work on other settings.
        duraRuvoINI = home->vakiFolder() + "/vaki.ini";
        ATRini = home->vakiFolder() + "/atr.ini";
        cnsbed::useShippedTable();
        boxes = std::make_unique<MessageBoxRecorder>();
    }
    void cleanup()
    {
        // The window goes first, while the card, the box recorder and the home still exist. Any of
        // these may be null if the row failed early, which reset() accepts.
        window.reset();
        card.reset();
        kvFinalize();
        boxes.reset();
        home.reset();
    }

    void actions_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("pinTries"); // left on the card at the end
        QTest::addColumn<int>("pukTries");
        QTest::addColumn<QByteArray>("pinNow");

        using cnsbed::changed;
        using cnsbed::pin;
        using cnsbed::puk;
        using cnsbed::wrong;
        const QString errato = kLogin + "PIN errato";
        const QString lastTry = "\n\n" + pinstate::lastTryLeftText(Secret::Pin);
        const QString blocked = "\n\n" + pinstate::blockedText(Secret::Pin);
        const QString unblocked = "Sblocco del PIN eseguito correttamente";

        for (int bits : {1024, 2048}) {
            const QString rsa = QString("RSA-%1: ").arg(bits);
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(rsa + name));
            };
            // The first action after the insertion, though OpenSC reports the
            // PIN locked until one is sent.
            row("right PIN") << bits << QList<Step>{{"verify", pin, {kValid, "PIN corretto"}}} << 3
                             << 10 << pin;
            // The counter goes from 3 to 2 to 1, and only the second failure adds the last-try
            // warning.
            row("wrong PINs, tries left told")
                << bits
                << QList<Step>{{"verify", wrong, {kValid, "PIN errato"}},
                               {"change", wrong, {errato + lastTry}}}
                << 1 << 10 << pin;
            row("right PIN restores the tries")
                << bits
                << QList<Step>{{"change", wrong, {errato}},
                               {"verify", pin, {kValid, "PIN corretto"}}}
                << 3 << 10 << pin;
            // Three failures take the counter from 3 to 0, after which even the right PIN is
            // refused. The PUK sets `changed` and restores 3 tries, and its own counter stays at
            // 10.
            row("blocked, unblocked with the PUK")
                << bits << QList<Step>{{"change", wrong, {errato}},
                                       {"change", wrong, {errato + lastTry}},
                                       {"change", wrong, {errato + blocked}},
                                       {"verify", pin, {kValid, "PIN bloccato" + blocked}},
                                       {"unblock", puk, {unblocked}},
                                       {"verify", changed, {kValid, "PIN corretto"}}}
                << 3 << 10 << changed;
            // A wrong PUK costs a PUK try, 10 to 9, and leaves the PIN's 3 alone, although the box
            // speaks of the PIN.
            row("wrong PUK") << bits << QList<Step>{{"unblock", wrong, {kLogin + "PIN errato"}}}
                             << 3 << 9 << pin;
            row("change PIN")
                << bits << QList<Step>{{"change", pin, {"Cambio del PIN eseguito correttamente"}}}
                << 3 << 10 << changed;
            row("activation's answer")
                << bits
                << QList<Step>{{"activate", QByteArray(), {"Il PIN di firma è già stato attivato"}}}
                << 3 << 10 << pin;
        }
    }
    void actions()
    {
        QFETCH(int, bits);
        QFETCH(QList<Step>, steps);
        QFETCH(int, pinTries);
        QFETCH(int, pukTries);
        QFETCH(QByteArray, pinNow);

        card = std::make_unique<cnsbed::Card>(cards.freshCopy(bits));
        QString error;
        QVERIFY2(card->insert(&error), qPrintable(error));
        try {
            window = std::make_unique<duraruvo>();
        } catch (const Exception& e) {
            QFAIL(qPrintable(e.getMessage()));
        }
        // The start-up refreshed ~/.vaki: the shipped table is still the one.
        boxes->clear();

        for (const Step& step : steps) {
            // Remembered so that the comparison below sees only this step's boxes.
            const int before = boxes->boxes().size();
            run(step);
            QCOMPARE(texts(before), step.texts);
            QVERIFY(QApplication::overrideCursor() == nullptr);
            // Checked after every step, so each action has to release the module it loaded and the
            // next starts without one.
            QVERIFY(!kv::p11::moduleLoaded());
        }
        // Read before the login below, since a right PIN sets the counter back to 3 and would hide
        // the tries used.
        QCOMPARE(card->tries("cns0.pin.tries"), pinTries);
        QCOMPARE(card->tries("cns0.puk.tries"), pukTries);
        QVERIFY2(leakedPin().isEmpty(), leakedPin().constData());
        QString output;
        QVERIFY2(cnsbed::openscLoginWorks(pinNow, &output), qPrintable(output));
    }
};

QTEST_MAIN(TestCnsDialogs)
#include "tst_cnsdialogs.moc"
