// Where each dialog keeps its place: the position (and for the unblock also
// the size) is written on the ways out that keep it, and only on those.
#include <memory>
#include <optional>

#include <QDialogButtonBox>
#include <QSettings>
#include <QtTest>

#include "dialogfixture.h"
#include "dialogs/Activate.h"
#include "dialogs/Button.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/Pin.h"
#include "dialogs/SbloccoPIN.h"

namespace {

// The stored position and the move target differ, so the value left in the file tells whether the
// dialog wrote: 311,222 means it did not, 250,260 means it did.
const QPoint kStored(311, 222);
const QSize kStoredSize(611, 166);
const QPoint kMoved(250, 260);

// Turns the dialog name of a row into its settings key. Whatever is not one of the three names
// falls through to the keypad's key, so a new dialog needs a branch of its own here, or its rows
// would check the keypad's position.
QString positionKey(const QString& dialog)
{
    if (dialog == "change")
        return "Windows/cambiopin_pos";
    if (dialog == "unblock")
        return "Windows/sbloccopin_pos";
    if (dialog == "activation")
        return "Windows/activate_pos";
    return "Windows/vakipin_pos";
}

} // namespace

// One data-driven test: each row seeds the settings file, builds a dialog, moves it, leaves it one
// way and reads the file back. The fixture sits in an optional because QtTest keeps one test
// object for all rows, while init() and cleanup() run around each of them; every row so starts
// with a new environment.
class TestGeometry : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;

private slots:
    void init()
    {
        env.emplace();
        // A skip raised in init() keeps the test function from running, so a machine without what
        // the fixture needs reports skipped rows, not failed ones.
        if (!env->missing().isEmpty())
            QSKIP(qPrintable(env->missing()));
        env->keypad.stop(); // the keypad rows drive it themselves
    }
    void cleanup() { env.reset(); }

    // "written" tells whether the moved position must replace the stored one. For the keypad, the
    // change and the unblock it goes with the dialog closing: a refusal leaves the dialog open and
    // the file as it was.
    void waysOut_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("written");
        QTest::newRow("keypad: OK") << "keypad"
                                    << "ok" << true;
        QTest::newRow("keypad: too short") << "keypad"
                                           << "refused" << false;
        QTest::newRow("keypad: Annulla") << "keypad"
                                         << "cancel" << true;
        QTest::newRow("keypad: close") << "keypad"
                                       << "close" << true;
        // The change and the unblock share the same six ways out and the same expectations.
        for (const char* dialog : {"change", "unblock"}) {
            const QString d = QString(dialog) + ": ";
            QTest::newRow(qPrintable(d + "success")) << dialog << "ok" << true;
            QTest::newRow(qPrintable(d + "entry refused")) << dialog << "refused" << false;
            QTest::newRow(qPrintable(d + "wrong PIN")) << dialog << "wrong" << false;
            QTest::newRow(qPrintable(d + "Annulla")) << dialog << "cancel" << true;
            QTest::newRow(qPrintable(d + "Escape")) << dialog << "escape" << true;
            QTest::newRow(qPrintable(d + "close")) << dialog << "close" << true;
        }
        // The activation follows another rule: success and Annulla close it without writing, and
        // only the window's close and the card found already activated keep the position.
        QTest::newRow("activation: success") << "activation"
                                             << "ok" << false;
        QTest::newRow("activation: wrong PUK") << "activation"
                                               << "wrong" << false;
        QTest::newRow("activation: Annulla") << "activation"
                                             << "cancel" << false;
        QTest::newRow("activation: close") << "activation"
                                           << "close" << true;
        // waysOut() has no input branch for the two "activated" ways: the dialog has to close by
        // itself after its opening checks.
        QTest::newRow("activation: token already activated") << "activation"
                                                             << "token activated" << false;
        QTest::newRow("activation: card already activated") << "activation"
                                                            << "card activated" << true;
    }
    void waysOut()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, way);
        QFETCH(bool, written);
        // The activation needs a device without a user PIN, hence the empty array for makeToken().
        // The rows ending in "activated" are the exception, since there the PIN already set is
        // what the dialog must find; the other dialogs get a token with its PIN set.
        const bool activated = dialog != "activation" || way.endsWith("activated");
        QVERIFY(env->makeToken(activated ? testpins::user : QByteArray()));
        QVERIFY(env->use(way == "card activated" ? Device::Card : Device::Token));
        {
            // The block ends the life of this QSettings before the dialog is built, and its
            // destructor writes pending changes to the file. The size is seeded in every row,
            // though only the unblock rows compare it.
            QSettings settings(env->paths.settingsFile(), QSettings::IniFormat);
            settings.setValue(positionKey(dialog), kStored);
            settings.setValue("Windows/sbloccopin_size", kStoredSize);
        }

        std::unique_ptr<QDialog> box;
        QList<QPair<QString, QByteArray>> fields;
        // Replaces the first secret of the form: "wrong" gives the wrong PIN, "refused" gives the
        // three digits 123. In the other ways it stays a null array, which isNull() below takes as
        // "use the right secret". The keypad has no such form and ignores it.
        const QByteArray first = way == "wrong"     ? testpins::wrong
                                 : way == "refused" ? QByteArray("123")
                                                    : QByteArray();
        if (dialog == "keypad") {
            box = std::make_unique<Pin>(nullptr, env->paths);
        } else if (dialog == "change") {
            box = std::make_unique<CambioPIN>(nullptr, env->paths);
            fields = {{"oldPinEdit", first.isNull() ? testpins::user : first},
                      {"newPinEdit", testpins::changed},
                      {"repeatPinEdit", testpins::changed}};
        } else if (dialog == "unblock") {
            box = std::make_unique<SbloccoPIN>(nullptr, env->paths);
            fields = {{"pukEdit", first.isNull() ? testpins::puk : first},
                      {"newPinEdit", testpins::changed},
                      {"repeatPinEdit", testpins::changed}};
        } else {
            box = std::make_unique<Activate>(nullptr, env->paths);
            fields = {{"pukEdit", first.isNull() ? testpins::puk : first},
                      {"envelopePinEdit", testpins::user},
                      {"newPinEdit", testpins::changed},
                      {"repeatPinEdit", testpins::changed}};
        }
        // Compared before show() and move(), so this is the position the constructor took from the
        // settings.
        QCOMPARE(box->pos(), kStored);
        box->show();
        box->move(kMoved);
        // The activation enables its buttons only once its opening checks are over, and a click on
        // a disabled button does nothing.
        if (dialog == "activation") {
            auto* buttons = box->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(waitFor(*box, [buttons] { return buttons->isEnabled(); }));
        }

        if (way == "ok" || way == "wrong" || way == "refused") {
            // The keypad is driven by its keys: 1, 2, 3 alone are too short a PIN, and 4 and 5
            // bring it to five digits for the "ok" row.
            if (dialog == "keypad") {
                for (const char* digit : {"digit1", "digit2", "digit3"})
                    box->findChild<Button*>(digit)->click();
                if (way == "ok")
                    for (const char* digit : {"digit4", "digit5"})
                        box->findChild<Button*>(digit)->click();
                box->findChild<Button*>("okButton")->click();
            } else {
                fill(*box, fields);
                pressOk(*box);
            }
        } else if (way == "cancel") {
            box->findChild<QAbstractButton*>("cancelButton")->click();
        } else if (way == "escape") {
            QTest::keyClick(box.get(), Qt::Key_Escape);
        } else if (way == "close") {
            box->close();
        }
        // The rows without any input are counted among the closing ones, so this line also checks
        // that an already activated device closes the dialog.
        const bool closes = way != "wrong" && way != "refused";
        QCOMPARE(box->isVisible(), !closes);

        // Opened only after the dialog was left, to read what that way out stored.
        QSettings settings(env->paths.settingsFile(), QSettings::IniFormat);
        QCOMPARE(settings.value(positionKey(dialog)).toPoint(), written ? kMoved : kStored);
        // The expected size is read from the dialog, still alive here, because the test moves it
        // but never resizes it.
        if (dialog == "unblock")
            QCOMPARE(settings.value("Windows/sbloccopin_size").toSize(),
                     written ? box->size() : kStoredSize);
        // No other window's key is touched.
        for (const char* other : {"change", "unblock", "activation", "keypad"})
            if (other != dialog)
                QCOMPARE(settings.value(positionKey(other)).toPoint(), QPoint());
        QVERIFY(env->leakedPin().isEmpty());
    }
};

// Lets a shared runner start this class; the result is nonzero when a test fails.
int runGeometryTests(int argc, char** argv)
{
    TestGeometry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_geometry.moc"
