// The PIN keypad on its own: what it hands back, what it refuses, its keys,
// and the field that takes no mouse.
#include <optional>

#include <QLineEdit>
#include <QSettings>
#include <QtTest>

#include "dialogfixture.h"
#include "dialogs/Button.h"
#include "dialogs/Pin.h"

// Each test builds its own Pin on the fixture's paths and works it through its child widgets.
// entry() covers the digits and the ways to confirm or leave, the others the look, the mouse and
// the remembered position. The fixture is rebuilt for every row, so a position saved by one keypad
// does not reach the next row.
class TestKeypad : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;

    // Both helpers find widgets by object name, so renaming a child of the keypad means renaming
    // it here and in the rows too.
    static QLineEdit* display(Pin& pin) { return pin.findChild<QLineEdit*>("display"); }
    static void press(Pin& pin, const QString& name) { pin.findChild<Button*>(name)->click(); }

private slots:
    void init()
    {
        env.emplace();
        // Stops the fixture's own keypad driver, since the tests press the keys themselves. No
        // token is made in this class, so init() does not ask what the environment lacks.
        env->keypad.stop();
    }
    void cleanup() { env.reset(); }

    // Keys pressed in order ("digitN", "backspaceButton", "clearButton"),
    // then how the keypad is confirmed.
    void entry_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("confirm"); // "ok", "return", "enter", "cancel", "close"
        QTest::addColumn<int>("result");      // -1: still open
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QStringList>("boxes");
        // The lists sit around the limits: five digits is the shortest PIN accepted, four is one
        // short, and nine is one more than the field's eight.
        const QStringList five = {"digit1", "digit2", "digit3", "digit4", "digit5"};
        const QStringList four = five.mid(0, 4);
        const QStringList nine = five + QStringList{"digit6", "digit7", "digit8", "digit9"};
        const QStringList tooShort = {"Il PIN deve essere composto da almeno 5 cifre"};
        QTest::newRow("five digits, OK") << five << "ok" << 1 << "12345" << QStringList();
        QTest::newRow("five digits, Return") << five << "return" << 1 << "12345" << QStringList();
        QTest::newRow("five digits, Enter") << five << "enter" << 1 << "12345" << QStringList();
        QTest::newRow("ninth digit dropped") << nine << "ok" << 1 << "12345678" << QStringList();
        QTest::newRow("four digits") << four << "ok" << -1 << "" << tooShort;
        QTest::newRow("four digits, Return") << four << "return" << -1 << "" << tooShort;
        QTest::newRow("empty") << QStringList() << "ok" << -1 << "" << tooShort;
        // 12345 loses its 5 and gains a 0, giving 12340.
        QTest::newRow("backspace") << (five + QStringList{"backspaceButton", "digit0"}) << "ok" << 1
                                   << "12340" << QStringList();
        // Backspace with nothing typed must do nothing, so the five digits after it arrive whole.
        QTest::newRow("backspace on empty")
            << (QStringList{"backspaceButton"} + five) << "ok" << 1 << "12345" << QStringList();
        // After the clear only the single 1 is left, so OK refuses it; had the old digits
        // survived, the keypad would have accepted.
        QTest::newRow("clear") << (five + QStringList{"clearButton"} + five.mid(0, 1)) << "ok" << -1
                               << "" << tooShort;
        // Five valid digits were typed, yet leaving without confirming must hand back an empty
        // PIN.
        QTest::newRow("cancel") << five << "cancel" << 0 << "" << QStringList();
        QTest::newRow("close") << five << "close" << 0 << "" << QStringList();
        // Unlike in the change and unblock dialogs, Escape does not close the keypad: no box, no
        // result, digits kept.
        QTest::newRow("escape") << five << "escape" << -1 << "" << QStringList();
    }
    void entry()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, confirm);
        QFETCH(int, result);
        QFETCH(QString, pin);
        QFETCH(QStringList, boxes);

        Pin keypad(nullptr, env->paths);
        // Starts at -1, a value neither accept (1) nor reject (0) gives, so "no finished signal"
        // can be told from a cancel.
        int finished = -1;
        connect(&keypad, &QDialog::finished, this, [&finished](int r) { finished = r; });
        keypad.show();
        for (const QString& key : keys)
            press(keypad, key);
        if (confirm == "ok")
            press(keypad, "okButton");
        else if (confirm == "cancel")
            press(keypad, "cancelButton");
        else if (confirm == "close")
            keypad.close();
        else if (confirm == "return")
            QTest::keyClick(display(keypad), Qt::Key_Return);
        else if (confirm == "enter")
            QTest::keyClick(display(keypad), Qt::Key_Enter, Qt::KeypadModifier);
        else
            QTest::keyClick(display(keypad), Qt::Key_Escape);

        QCOMPARE(env->texts(), boxes);
        // The expected length is the number of digit keys pressed, less the five typed before a
        // clear. For the "clear" row that is 6 - 5 = 1. Backspaces are not counted, so a row that
        // uses one and stays open would need this sum changed.
        if (result == -1) {
            QVERIFY(keypad.isVisible());
            QCOMPARE(finished, -1);
            // The digits stay in the field.
            QCOMPARE(display(keypad)->text().size(),
                     keys.filter(QRegularExpression("^digit")).size() -
                         (keys.contains("clearButton") ? 5 : 0));
        } else {
            QVERIFY(!keypad.isVisible());
            // After a window close only result() is compared, so the row passes whether or not the
            // finished signal was sent.
            if (confirm != "close")
                QCOMPARE(finished, result);
            else
                QCOMPARE(keypad.result(), 0);
        }
        // Checked in every row: the PIN is filled only on acceptance, and a refused entry must not
        // leave its digits here.
        QCOMPARE(keypad.enteredPin, pin);
    }

    void keysAndFace()
    {
        Pin keypad(nullptr, env->paths);
        QCOMPARE(keypad.windowTitle(), QString("PIN Dispositivo di Firma"));
        QCOMPARE(keypad.windowModality(), Qt::WindowModal);
        QCOMPARE(display(keypad)->echoMode(), QLineEdit::Password);
        QCOMPARE(display(keypad)->maxLength(), 8);
        for (int d = 0; d < 10; ++d) {
            auto* key = keypad.findChild<Button*>(QString("digit%1").arg(d));
            QCOMPARE(key->text(), QString::number(d));
            QCOMPARE(key->palette().color(QPalette::Button), QColor(150, 205, 205));
            QVERIFY(key->sizeHint().width() >= key->sizeHint().height());
        }
        QCOMPARE(keypad.findChild<Button*>("clearButton")->palette().color(QPalette::Button),
                 QColor(225, 185, 135));
        QCOMPARE(keypad.findChild<Button*>("okButton")->text(), QString("&OK"));
        QCOMPARE(keypad.findChild<Button*>("cancelButton")->text(), QString("&Annulla"));
        // Calculator order: 7 above 4 above 1.
        keypad.show();
        // Maps each key's top-left corner into the keypad's coordinates, so the heights compare
        // even if the keys have different parents. The keypad is shown first so that the layout
        // has placed them.
        auto y = [&](int d) {
            return keypad.findChild<Button*>(QString("digit%1").arg(d))
                ->mapTo(&keypad, QPoint())
                .y();
        };
        QVERIFY(y(7) < y(4));
        QVERIFY(y(4) < y(1));
        QVERIFY(y(1) < y(0));
        // A Button must ask for 10 pixels more height than a plain QToolButton. Both carry the
        // same text because the size hint depends on it.
        const Button plain("1", Qt::red);
        QToolButton same;
        same.setText("1");
        QCOMPARE(plain.sizeHint().height(), same.sizeHint().height() + 10);
    }

    // The field never takes the mouse: no caret moves, and a held left button
    // shows it inverted until released.
    void fieldIgnoresTheMouse()
    {
        Pin keypad(nullptr, env->paths);
        keypad.show();
        QLineEdit* field = display(keypad);
        field->setText("1234");
        // The caret starts at the end while the clicks land near the left edge, where an ordinary
        // line edit would move it to the start.
        field->setCursorPosition(4);
        // Taken before the press, so that the held state can be checked as an exact swap of the
        // two colours.
        const QColor base = field->palette().color(QPalette::Base);
        const QColor text = field->palette().color(QPalette::Text);

        QTest::mousePress(field, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(field->palette().color(QPalette::Base), text);
        QCOMPARE(field->palette().color(QPalette::Text), base);
        QCOMPARE(field->cursorPosition(), 4);
        QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(field->palette().color(QPalette::Base), base);
        QCOMPARE(field->cursorPosition(), 4);
        // A double click selects text in an ordinary line edit; here it must select nothing.
        QTest::mouseDClick(field, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!field->hasSelectedText());
    }

    // The first keypad opens at the default 200,200, is moved and saves its place on Annulla. The
    // inner block destroys it before the second is built, so the position can only come through
    // the settings.
    void opensWhereItWasLeft()
    {
        {
            Pin keypad(nullptr, env->paths);
            QCOMPARE(keypad.pos(), QPoint(200, 200));
            keypad.move(260, 270);
            keypad.findChild<Button*>("cancelButton")->click();
        }
        Pin again(nullptr, env->paths);
        QCOMPARE(again.pos(), QPoint(260, 270));
    }
};

int runKeypadTests(int argc, char** argv)
{
    TestKeypad test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keypad.moc"
