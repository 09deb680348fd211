// The entry checks of the change, unblock and activation dialogs: each
// refusal in its order, with its box, and no device touched (the shim's call
// record stays empty, the log unwritten).
#include <memory>
#include <optional>

#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "dialogfixture.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/SbloccoPIN.h"

namespace {

using Fields = QList<QPair<QString, QByteArray>>;

// The tests lean on how these values relate. p8 and q8 differ and neither is the other reversed
// (p8 backwards is 86427531), so a change from p8 to q8 passes every field check. p7 is p8 without
// its last digit, which makes it wrong in length only.
const QByteArray p8 = "13572468";
const QByteArray q8 = "24681357";
const QByteArray p7 = "1357246";

} // namespace

// Two data-driven tests. faces builds each dialog without showing it and compares its widgets with
// the row. refusals gives the dialog a token, types the row's fields, presses OK and compares the
// one box that comes up. Qt Test calls init and cleanup around every row, so no row sees the
// settings, log, boxes or calls of another. Q_OBJECT in a .cpp file is why the .moc file is
// included at the end.
class TestEntryChecks : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;

private slots:
    // A skip raised here keeps the row's test body from running, so the tests can use the fixture
    // without checking again that its parts are there.
    void init()
    {
        env.emplace();
        if (!env->missing().isEmpty())
            QSKIP(qPrintable(env->missing()));
    }
    // The dialogs are locals of the test functions, so they are already destroyed when the fixture
    // whose paths they were given goes away.
    void cleanup() { env.reset(); }

    // What each dialog shows when it opens: title, labels with their fields,
    // masked eight-digit fields, the group box, the buttons and which is the
    // default; the activation's buttons wait for its opening check.
    void faces_data()
    {
        // Values are streamed into a row in the order of these columns, and QFETCH finds them by
        // name and exact type, so a changed column has to be changed in all three places.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<bool>("enabled");
        // The comparison is exact: the window title has two spaces before PIN, while the title of
        // this dialog's refusal boxes in refusals_data has one.
        QTest::newRow("change") << "CambioPIN"
                                << "Cambio  PIN"
                                << "PIN Smart Card"
                                << QStringList{"PIN attuale:", "PIN nuovo:", "ripeti PIN:"} << "&Ok"
                                << true;
        QTest::newRow("unblock") << "SbloccoPIN"
                                 << "Sblocco  PIN"
                                 << "PIN Carta CNS"
                                 << QStringList{"PUK:", "NUOVO PIN:", "Ripeti PIN:"} << "&Ok"
                                 << true;
        // The spaces after "PIN:" belong to the label's text and must stay for the list comparison
        // to hold. Here Annulla is the default button, not Ok as in the two rows above.
        QTest::newRow("activation")
            << "Activate"
            << "Attivazione PIN  di Firma"
            << "NOTE"
            << QStringList{"PUK di firma:", "PIN:          ", "PIN nuovo:", "Ripeti PIN nuovo:"}
            << "&Annulla" << false;
    }
    void faces()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        QFETCH(QString, group);
        QFETCH(QStringList, labels);
        QFETCH(QString, defaultButton);
        QFETCH(bool, enabled);
        // No reader: the activation's check would stop at once; it does not
        // run before the event loop does.
        std::unique_ptr<QDialog> box;
        // Any name other than these two builds the activation dialog, so a misspelt row name would
        // test Activate and not fail here.
        if (dialog == "CambioPIN")
            box = std::make_unique<CambioPIN>(nullptr, env->paths);
        else if (dialog == "SbloccoPIN")
            box = std::make_unique<SbloccoPIN>(nullptr, env->paths);
        else
            box = std::make_unique<Activate>(nullptr, env->paths);

        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(!box->windowIcon().isNull());
        // With SetFixedSize the layout holds the dialog at its size hint, so the user cannot
        // resize it.
        QCOMPARE(box->layout()->sizeConstraint(), QLayout::SetFixedSize);
        QCOMPARE(box->findChild<QGroupBox*>()->title(), group);
        QStringList shown;
        // Only labels with a buddy name an input field; the others are passed over. The texts are
        // gathered in the order found, and the later comparison depends on order, so it checks the
        // sequence of the fields as well as their wording.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->buddy() == nullptr)
                continue;
            shown << label->text();
            auto* field = qobject_cast<QLineEdit*>(label->buddy());
            QVERIFY(field != nullptr);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QCOMPARE(field->maxLength(), 8);
            // In a Qt input mask each 9 stands for one digit, so eight of them admit digits only
            // and at most eight.
            QCOMPARE(field->inputMask(), QString("99999999"));
        }
        QCOMPARE(shown, labels);
        auto* buttons = box->findChild<QDialogButtonBox*>();
        QCOMPARE(buttons->isEnabled(), enabled);
        QStringList texts;
        for (QAbstractButton* button : buttons->buttons()) {
            texts << button->text();
            QVERIFY(!button->icon().isNull());
            // isDefault belongs to QPushButton, hence the cast from the abstract type that
            // buttons() returns.
            if (static_cast<QPushButton*>(button)->isDefault())
                QCOMPARE(button->text(), defaultButton);
        }
        // Sorting takes the button order out of the comparison, as it is not what is being
        // checked; "&Annulla" sorts before "&Ok".
        texts.sort();
        QCOMPARE(texts, (QStringList{"&Annulla", "&Ok"}));
        if (dialog == "Activate") {
            auto* notes = box->findChild<QTextEdit*>("notes");
            QVERIFY(notes->isReadOnly());
            QCOMPARE(notes->size(), QSize(350, 150));
            QVERIFY(notes->toPlainText().startsWith("E' necessario attivare i codici PIN/PUK"));
        }
        QVERIFY(env->boxes.boxes().isEmpty());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        const QString c = "CambioPIN";
        const QString cTitle = "Cambio PIN";
        // Each pair holds the object name of a line edit and the text typed into it. refusals uses
        // the same names to find the fields again afterwards.
        auto change = [](const QByteArray& o, const QByteArray& n, const QByteArray& r) {
            return Fields{{"oldPinEdit", o}, {"newPinEdit", n}, {"repeatPinEdit", r}};
        };
        // The rows follow the order of the checks: each one satisfies those before it and fails
        // the next. Here all three fields are wrong, yet only the current PIN may be reported.
        QTest::newRow("change: all empty")
            << c << change("", "", "") << cTitle << "Il PIN attuale non è valorizzato";
        QTest::newRow("change: current 7 digits")
            << c << change(p7, q8, q8) << cTitle << "Il PIN deve essere composto da 8 cifre";
        // The filled repetition also differs from the empty new PIN, so this row shows that
        // emptiness is reported before a mismatch.
        QTest::newRow("change: new empty")
            << c << change(p8, "", q8) << cTitle << "Il PIN nuovo non è valorizzato";
        QTest::newRow("change: new 7 digits")
            << c << change(p8, p7, p7) << cTitle << "Il PIN nuovo deve essere composto da 8 cifre";
        QTest::newRow("change: repetition empty")
            << c << change(p8, q8, "") << cTitle << "Il PIN nuovo non è stato ripetuto";
        // Only the last digit differs: 24681357 against 24681350.
        QTest::newRow("change: repetition differs")
            << c << change(p8, q8, "24681350") << cTitle
            << "Il PIN nuovo non è stato ripetuto correttamente";
        QTest::newRow("change: new equals current")
            << c << change(p8, p8, p8) << cTitle << "Il PIN nuovo è uguale al PIN vecchio";
        // p8 is 13572468, which read backwards is 86427531. The repetition matches, so only the
        // reversal is left to refuse.
        QTest::newRow("change: new is current reversed")
            << c << change(p8, "86427531", "86427531") << cTitle
            << "Il PIN nuovo non può essere uguale al PIN vecchio invertito";
        // 12344321 is both equal to the current PIN and its reverse, so both refusals would fit.
        // The expected text fixes that equality is tested first.
        QTest::newRow("change: palindrome entered again")
            << c << change("12344321", "12344321", "12344321") << cTitle
            << "Il PIN nuovo è uguale al PIN vecchio";
        // The fields are all valid, so the run gets as far as reading the settings. refusals picks
        // the dialog by the start of this name and removes the file because of its ending.
        QTest::newRow("change: no settings file") << "CambioPIN/no-ini" << change(p8, q8, q8)
                                                  << cTitle << "Errore nella lettura del file .ini";

        const QString s = "SbloccoPIN";
        const QString sTitle = "Sblocco PIN";
        auto unblock = [](const QByteArray& k, const QByteArray& n, const QByteArray& r) {
            return Fields{{"pukEdit", k}, {"newPinEdit", n}, {"repeatPinEdit", r}};
        };
        QTest::newRow("unblock: all empty")
            << s << unblock("", "", "") << sTitle << "Il PUK Carta CNS non è valorizzato";
        // Unlike the row above, the PUK is the only thing wrong here, and the text must be the
        // same.
        QTest::newRow("unblock: PUK empty, PIN filled")
            << s << unblock("", q8, q8) << sTitle << "Il PUK Carta CNS non è valorizzato";
        QTest::newRow("unblock: PUK 7 digits") << s << unblock(p7, q8, q8) << sTitle
                                               << "Il PUK Carta CNS deve essere lungo 8 caratteri";
        QTest::newRow("unblock: PIN empty")
            << s << unblock(p8, "", q8) << sTitle << "Il PIN Carta CNS non è valorizzato";
        // The repetition is the same seven digits, so only the length can be refused.
        QTest::newRow("unblock: PIN 7 digits") << s << unblock(p8, p7, p7) << sTitle
                                               << "Il PIN Carta CNS deve essere lungo 8 caratteri";
        QTest::newRow("unblock: repetition empty")
            << s << unblock(p8, q8, "") << sTitle << "Il PIN Carta CNS non è stato ripetuto";
        QTest::newRow("unblock: repetition differs")
            << s << unblock(p8, q8, "24681350") << sTitle
            << "Il PIN Carta CNS non è stato ripetuto correttamente";

        const QString a = "Activate";
        const QString aTitle = "Attivazione PIN di Firma";
        auto activate = [](const QByteArray& k, const QByteArray& e, const QByteArray& n,
                           const QByteArray& r) {
            return Fields{
                {"pukEdit", k}, {"envelopePinEdit", e}, {"newPinEdit", n}, {"repeatPinEdit", r}};
        };
        QTest::newRow("activation: all empty")
            << a << activate("", "", "", "") << aTitle << "Il PUK di firma non è valorizzato";
        // Every other field is valid, so the text can only come from the PUK's length.
        QTest::newRow("activation: PUK 7 digits")
            << a << activate(p7, p8, q8, q8) << aTitle
            << "Il PUK di firma deve essere lungo 8 caratteri";
        QTest::newRow("activation: PIN empty")
            << a << activate(p8, "", q8, q8) << aTitle << "Il PIN non è valorizzato";
        QTest::newRow("activation: PIN 7 digits")
            << a << activate(p8, p7, q8, q8) << aTitle << "Il PIN deve essere lungo 8 caratteri";
        QTest::newRow("activation: new empty")
            << a << activate(p8, p8, "", q8) << aTitle << "Il PIN nuovo non è valorizzato";
        QTest::newRow("activation: new 7 digits") << a << activate(p8, p8, p7, p7) << aTitle
                                                  << "Il PIN nuovo deve essere composto da 8 cifre";
        QTest::newRow("activation: repetition empty")
            << a << activate(p8, p8, q8, "") << aTitle << "Il PIN nuovo non è stato ripetuto";
        QTest::newRow("activation: repetition differs")
            << a << activate(p8, p8, q8, "24681350") << aTitle
            << "Il PIN nuovo non è stato ripetuto correttamente";
        // The same value goes in all four fields, so length and repetition pass and only the match
        // between new and envelope PIN is left to refuse.
        QTest::newRow("activation: new equals envelope PIN")
            << a << activate(p8, p8, p8, p8) << "CAttivazione PIN di Firma"
            << "Il PIN nuovo è uguale al PIN vecchio";
        // PUK and envelope PIN are not compared: the device decides.
    }
    void refusals()
    {
        QFETCH(QString, dialog);
        QFETCH(Fields, fields);
        QFETCH(QString, title);
        QFETCH(QString, text);

        // A device that would answer: the checks must stop before it.
        QVERIFY(env->makeToken(dialog == "Activate" ? QByteArray() : testpins::user));
        QVERIFY(env->use(Device::Token));

        std::unique_ptr<QDialog> box;
        // A prefix match, because the row without a settings file carries "/no-ini" after the
        // dialog's name.
        if (dialog.startsWith("CambioPIN"))
            box = std::make_unique<CambioPIN>(nullptr, env->paths);
        else if (dialog == "SbloccoPIN")
            box = std::make_unique<SbloccoPIN>(nullptr, env->paths);
        else
            box = std::make_unique<Activate>(nullptr, env->paths);
        if (dialog == "Activate") {
            auto* buttons = box->findChild<QDialogButtonBox*>("buttonBox");
            // The activation runs its opening check once events are processed, and its buttons
            // become enabled when that is over. Waiting here, before recording starts, keeps the
            // check's own device calls out of the record that must stay empty. The dialog is then
            // expected to be visible although show() has not been called yet.
            QVERIFY(waitFor(*box, [buttons] { return buttons->isEnabled(); }));
            QVERIFY(box->isVisible());
            QVERIFY(env->boxes.boxes().isEmpty());
        }
        // Removed only after the dialog was built, so the missing file is met when OK is pressed
        // and not during construction.
        if (dialog.endsWith("no-ini"))
            QVERIFY(QFile::remove(env->paths.settingsFile()));
        // Taken after the activation's opening check, so anything logged by then counts as the
        // starting state and only later writing fails the row.
        const QByteArray logBefore = env->log();
        env->shim.recordCalls();
        box->show();

        fill(*box, fields);
        pressOk(*box);

        // Exactly one box: a dialog that went on after its first refusal would show more. A failed
        // comparison also leaves the function, so first() below is not reached with an empty list.
        QCOMPARE(env->boxes.boxes().size(), 1);
        const RecordedBox& shown = env->boxes.boxes().first();
        QCOMPARE(shown.icon, QMessageBox::Critical);
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.buttons.size(), 1);
        // The unblock dialog's boxes are closed with Close, those of the other two with Ok.
        QCOMPARE(shown.buttons.first(),
                 standardText(dialog == "SbloccoPIN" ? QMessageBox::Close : QMessageBox::Ok));
        QVERIFY(!shown.waitCursor);
        // A refusal leaves the dialog open, so the user can correct the entry and try again.
        QVERIFY(box->isVisible());
        QVERIFY(env->shim.calls().isEmpty());
        QCOMPARE(env->log(), logBefore);
        // The fields keep what was typed.
        for (const auto& field : fields)
            QCOMPARE(box->findChild<QLineEdit*>(field.first)->text(),
                     QString::fromLatin1(field.second));
        QVERIFY(env->leakedPin().isEmpty());
    }
};

// Returns the result of qExec, which is 0 when no test failed, so a caller can combine it with the
// results of other test classes.
int runEntryCheckTests(int argc, char** argv)
{
    TestEntryChecks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entrychecks.moc"
