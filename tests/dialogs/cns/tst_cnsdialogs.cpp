// Every PIN action of the program, through its real dialogs, on the virtual
// CNS card as a card holder's machine meets it: the shipped atr.ini, Debian's
// opensc-pkcs11.so with its configuration as installed, RSA-1024 and
// RSA-2048 cards. What reached the card is read from the card's own state and
// log; what the PINs are afterwards is asked of OpenSC with pkcs11-tool.
#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextDocument>
#include <QtTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "cnsbed.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/CertPages.h"
#include "dialogs/LeggiCert.h"
#include "dialogs/Pin.h"
#include "dialogs/SbloccoPIN.h"
#include "dialogs/exception.h"
#include "dialogs/pinstate.h"
#include "paths/globals.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

using pinstate::Secret;

namespace {

// One action of the user and the boxes it shows. The verification's first
// box is compared by its first line only.
struct Step
{
    QString action; // "verify", "change", "unblock", "activate"
    QByteArray secret;
    QStringList texts;
    bool goOn = true; // the answer to the final-try question
};

const QString kValid = "Dispositivo di firma valido";
const QString kTwoPins = "two PINs";
const QString kOtherCard = "card in reader 1";
const QString kSecondReader = "program on reader 1";
const QString kLogin = "Impossibile effettuare l'operazione di Login!\n";

// Answers the PIN keypad with the queued PIN.
class Keypad : public QObject
{
public:
    Keypad()
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* keypad = qobject_cast<Pin*>(QApplication::activeModalWidget());
            if (keypad == nullptr || keypad == handled || !keypad->isVisible())
                return;
            handled = keypad;
            if (beforeAnswer)
                beforeAnswer();
            keypad->findChild<QLineEdit*>("display")->setText(QString::fromLatin1(answer));
            keypad->findChild<QAbstractButton*>("okButton")->click();
        });
        timer.start();
    }
    QByteArray answer;
    std::function<void()> beforeAnswer;

private:
    QTimer timer;
    QPointer<QObject> handled;
};

// Answers the save dialog with `path`.
class SaveAnswer : public QObject
{
public:
    explicit SaveAnswer(QString path) : answer(std::move(path))
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || answered || !dialog->isVisible())
                return;
            answered = true;
            dialog->selectFile(answer);
            static_cast<QDialog*>(dialog)->accept();
        });
        timer.start();
    }
    bool answered = false;

private:
    QString answer;
    QTimer timer;
};

QString plainText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

void fill(QDialog& dialog, const QList<QPair<const char*, QByteArray>>& fields)
{
    for (const auto& field : fields)
        dialog.findChild<QLineEdit*>(field.first)->setText(QString::fromLatin1(field.second));
}

void pressOk(QDialog& dialog)
{
    dialog.findChild<QPushButton*>("okButton")->click();
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestCnsDialogs : public QObject
{
    Q_OBJECT

    cnsbed::Cards cards;
    std::unique_ptr<TempHome> home;
    // The files of ~/.vaki under `home`, handed to the dialogs the test builds.
    VakiPaths paths;
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<cnsbed::Card> card;
    std::unique_ptr<cnsbed::Card> otherCard; // in "Virtual PCD 00 01"
    std::unique_ptr<duraruvo> window;
    Keypad keypad;

    QStringList texts(int from) const
    {
        QStringList result;
        for (int i = from; i < boxes->boxes().size(); ++i) {
            const QString text = boxes->boxes()[i].text;
            result << (text.startsWith(kValid) ? text.section('\n', 0, 0) : text);
        }
        return result;
    }

    void run(const Step& step)
    {
        if (!step.goOn)
            boxes->queueReject();
        if (step.action == "verify") {
            keypad.answer = step.secret;
            QVERIFY(
                QMetaObject::invokeMethod(window.get(), "verificaSmartCard", Qt::DirectConnection));
        } else if (step.action == "change") {
            CambioPIN dialog(window.get(), paths);
            dialog.show();
            const QByteArray next = step.secret == cnsbed::changed ? cnsbed::pin : cnsbed::changed;
            fill(dialog,
                 {{"oldPinEdit", step.secret}, {"newPinEdit", next}, {"repeatPinEdit", next}});
            pressOk(dialog);
        } else if (step.action == "unblock") {
            SbloccoPIN dialog(window.get(), paths);
            dialog.show();
            fill(dialog, {{"pukEdit", step.secret},
                          {"newPinEdit", cnsbed::changed},
                          {"repeatPinEdit", cnsbed::changed}});
            pressOk(dialog);
        } else if (step.action == "activate") {
            Activate dialog(window.get(), paths);
            dialog.show();
            QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
        } else {
            QFAIL(qPrintable("unknown action " + step.action));
        }
    }

    QByteArray leakedPin() const
    {
        QFile settings(paths.settingsFile());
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
        QVERIFY2(cards.make(1024, &error), qPrintable(error));
        QVERIFY2(cards.make(2048, &error), qPrintable(error));
        QVERIFY2(cards.make(1024, &error, true), qPrintable(error));
        QVERIFY2(cards.make(2048, &error, true), qPrintable(error));
    }
    void init()
    {
        home = std::make_unique<TempHome>();
        QDir().mkpath(home->vakiFolder());
        paths = VakiPaths(home->vakiFolder(), vakiDataDir());
        cnsbed::useShippedTable(paths);
        boxes = std::make_unique<MessageBoxRecorder>();
    }
    void cleanup()
    {
        window.reset();
        otherCard.reset();
        card.reset();
        kvFinalize();
        boxes.reset();
        home.reset();
    }

    // `bed`: empty for a card with one PIN alone in "Virtual PCD 00 00";
    // kTwoPins for a card with a signature PIN too; kOtherCard for a card
    // with one PIN there beside another card (two PINs) in "Virtual PCD 00
    // 01"; kSecondReader for the same with the readers swapped, the program's
    // card in the second reader, whose slots OpenSC numbers after the other's.
    void startWith(int bits, bool inserted = true, const QString& bed = QString())
    {
        QString error;
        const int ours = bed == kSecondReader ? 1 : 0;
        if (bed == kOtherCard || bed == kSecondReader) {
            otherCard = std::make_unique<cnsbed::Card>(cards.freshCopy(1024, true), 1 - ours);
            QVERIFY2(otherCard->insert(&error), qPrintable(error));
        }
        card = std::make_unique<cnsbed::Card>(cards.freshCopy(bits, bed == kTwoPins), ours);
        QSettings(paths.settingsFile(), QSettings::IniFormat)
            .setValue("Settings/reader", card->reader());
        if (inserted)
            QVERIFY2(card->insert(&error), qPrintable(error));
        try {
            window = std::make_unique<duraruvo>();
        } catch (const Exception& e) {
            QFAIL(qPrintable(e.getMessage()));
        }
        // Only the boxes of the actions count.
        boxes->clear();
    }

    void actions_data()
    {
        QTest::addColumn<QString>("bed"); // see startWith
        QTest::addColumn<int>("bits");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("pinTries"); // left on the card at the end
        QTest::addColumn<int>("pukTries");
        QTest::addColumn<int>("verifies"); // PINs that reached the card
        QTest::addColumn<QByteArray>("pinNow");

        using cnsbed::changed;
        using cnsbed::pin;
        using cnsbed::puk;
        using cnsbed::wrong;
        const QString errato = kLogin + "PIN errato";
        const QString lastTry = "\n\n" + pinstate::lastTryLeftText(Secret::Pin);
        const QString blocked = "\n\n" + pinstate::blockedText(Secret::Pin);
        const QString unblocked = "Sblocco del PIN eseguito correttamente";
        const QString finalTry = pinstate::finalTryText(Secret::Pin);
        const QString changedText = "Cambio del PIN eseguito correttamente";

        for (int bits : {1024, 2048}) {
            const QString rsa = QString("RSA-%1: ").arg(bits);
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(rsa + name)) << QString();
            };
            // The first action after the insertion, though OpenSC reports the
            // PIN locked until one is sent.
            row("right PIN") << bits << QList<Step>{{"verify", pin, {kValid, "PIN corretto"}}} << 3
                             << 10 << 1 << pin;
            row("wrong PINs, tries left told")
                << bits
                << QList<Step>{{"verify", wrong, {kValid, "PIN errato"}},
                               {"change", wrong, {errato + lastTry}}}
                << 1 << 10 << 2 << pin;
            row("right PIN restores the tries")
                << bits
                << QList<Step>{{"change", wrong, {errato}},
                               {"verify", pin, {kValid, "PIN corretto"}}}
                << 3 << 10 << 2 << pin;
            // The card's own counter, not OpenSC's flags, brings the question.
            row("final try, cancelled: nothing sent")
                << bits
                << QList<Step>{{"change", wrong, {errato}},
                               {"change", wrong, {errato + lastTry}},
                               {"change", pin, {finalTry}, false}}
                << 1 << 10 << 2 << pin;
            row("final try, confirmed")
                << bits
                << QList<Step>{{"change", wrong, {errato}},
                               {"verify", wrong, {kValid, "PIN errato" + lastTry}},
                               {"verify", pin, {kValid, finalTry, "PIN corretto"}},
                               {"change", pin, {changedText}}}
                << 3 << 10 << 4 << changed;
            row("blocked, unblocked with the PUK")
                << bits
                << QList<Step>{{"change", wrong, {errato}},
                               {"change", wrong, {errato + lastTry}},
                               {"change", wrong, {finalTry, errato + blocked}},
                               {"verify", pin, {kValid, "PIN bloccato" + blocked}},
                               {"unblock", puk, {unblocked}},
                               {"verify", changed, {kValid, "PIN corretto"}}}
                << 3 << 10 << 5 << changed;
            row("wrong PUK") << bits << QList<Step>{{"unblock", wrong, {kLogin + "PIN errato"}}}
                             << 3 << 9 << 0 << pin;
            row("change PIN") << bits << QList<Step>{{"change", pin, {changedText}}} << 3 << 10 << 1
                              << changed;
            row("activation's answer")
                << bits
                << QList<Step>{{"activate", QByteArray(), {"Il PIN di firma è già stato attivato"}}}
                << 3 << 10 << 0 << pin;
        }
        // Slots however OpenSC numbers them: the actions stay on the card's
        // PIN, in the first of the two slots of a card with two PINs, and on
        // the stored reader's card beside another one, also when that card's
        // slots come after the other's (OpenSC numbers them by reader).
        auto beside = [](const QString& bed, const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(bed + ": " + name)) << bed << 2048;
        };
        beside(kTwoPins, "change PIN")
            << QList<Step>{{"change", pin, {changedText}}} << 3 << 10 << 1 << changed;
        beside(kTwoPins, "wrong PINs, tries left told")
            << QList<Step>{{"verify", wrong, {kValid, "PIN errato"}},
                           {"change", wrong, {errato + lastTry}}}
            << 1 << 10 << 2 << pin;
        beside(kTwoPins, "blocked, unblocked with the PUK")
            << QList<Step>{{"change", wrong, {errato}},
                           {"change", wrong, {errato + lastTry}},
                           {"change", wrong, {finalTry, errato + blocked}},
                           {"unblock", puk, {unblocked}},
                           {"verify", changed, {kValid, "PIN corretto"}}}
            << 3 << 10 << 4 << changed;
        beside(kOtherCard, "change PIN")
            << QList<Step>{{"change", pin, {changedText}}} << 3 << 10 << 1 << changed;
        beside(kSecondReader, "change PIN")
            << QList<Step>{{"change", pin, {changedText}}} << 3 << 10 << 1 << changed;
        beside(kSecondReader, "wrong PINs, tries left told")
            << QList<Step>{{"verify", wrong, {kValid, "PIN errato"}},
                           {"change", wrong, {errato + lastTry}}}
            << 1 << 10 << 2 << pin;
    }
    void actions()
    {
        QFETCH(QString, bed);
        QFETCH(int, bits);
        QFETCH(QList<Step>, steps);
        QFETCH(int, pinTries);
        QFETCH(int, pukTries);
        QFETCH(int, verifies);
        QFETCH(QByteArray, pinNow);

        startWith(bits, true, bed);
        for (const Step& step : steps) {
            const int before = boxes->boxes().size();
            run(step);
            QCOMPARE(texts(before), step.texts);
            QVERIFY(QApplication::overrideCursor() == nullptr);
            QVERIFY(!kv::p11::moduleLoaded());
        }
        QCOMPARE(card->tries("cns0.pin.tries"), pinTries);
        QCOMPARE(card->tries("cns0.puk.tries"), pukTries);
        QCOMPARE(card->log().filter(QRegularExpression("^VERIFY ")).size(), verifies);
        QVERIFY2(leakedPin().isEmpty(), leakedPin().constData());
        QString output;
        QVERIFY2(cnsbed::openscLoginWorks(pinNow, &output, card->reader()), qPrintable(output));
        QCOMPARE(card->state("cns0.pin"), pinNow);
        if (bed == kTwoPins) {
            // Nothing reached the signature PIN or its PUK (1A, 1B).
            QCOMPARE(card->log().filter(QRegularExpression("^\\S+ 9[AB] ")), QStringList());
            QCOMPARE(card->state("cns1.pin"), cnsbed::signaturePin);
            QCOMPARE(card->tries("cns1.pin.tries"), 3);
            QCOMPARE(card->tries("cns1.puk.tries"), 10);
        }
        if (otherCard) {
            QCOMPARE(otherCard->log(), QStringList());
            QCOMPARE(otherCard->state("cns0.pin"), cnsbed::pin);
        }
    }

    // The list shows the card's certificate with the holder's fields, and
    // saves its bytes.
    void certificateList()
    {
        startWith(2048);
        LeggiCert dialog(window.get(), paths);
        auto* timer = dialog.findChild<QTimer*>("readTimer");
        QVERIFY(timer != nullptr);
        QSignalSpy read(timer, &QTimer::timeout);
        dialog.show();
        QVERIFY(QTest::qWaitFor([&] { return read.count() > 0; }, 30000));

        QCOMPARE(texts(0), QStringList());
        QCOMPARE(dialog.findChild<QListWidget*>("certificateList")->count(), 1);
        const QList<CertPages*> pages = dialog.findChildren<CertPages*>();
        QCOMPARE(pages.size(), 1);
        const QString fields = plainText(pages[0]->findChild<QLabel*>("fieldTable")->text());
        QVERIFY2(fields.contains("RSSMRA80A01H501U"), qPrintable(fields));
        QVERIFY2(fields.contains("MARIO") && fields.contains("ROSSI"), qPrintable(fields));

        const QString saved = home->path() + "/carta.cer";
        SaveAnswer answer(saved);
        pages[0]->findChild<QPushButton*>("saveButton")->click();
        QVERIFY(answer.answered);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QFile original(card->folder() + "/cns0.der");
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original.readAll());
        QVERIFY(!kv::p11::moduleLoaded());
    }

    // A card with two PINs: OpenSC shows its authentication and signature
    // certificates in two tokens of the reader, and the list has both, each
    // once, the first token's first; the card is asked for no PIN.
    void certificateListOfTwoPins()
    {
        startWith(1024, true, kTwoPins);
        LeggiCert dialog(window.get(), paths);
        auto* timer = dialog.findChild<QTimer*>("readTimer");
        QVERIFY(timer != nullptr);
        QSignalSpy read(timer, &QTimer::timeout);
        dialog.show();
        QVERIFY(QTest::qWaitFor([&] { return read.count() > 0; }, 30000));

        QCOMPARE(texts(0), QStringList());
        QCOMPARE(dialog.findChild<QListWidget*>("certificateList")->count(), 2);
        const auto* pages = dialog.findChild<QStackedWidget*>("certificatePages");
        QCOMPARE(pages->count(), 2);
        QList<QByteArray> listed;
        for (int i = 0; i < pages->count(); ++i) {
            const QString saved = home->path() + QString("/lista%1.cer").arg(i);
            SaveAnswer answer(saved);
            pages->widget(i)->findChild<QPushButton*>("saveButton")->click();
            QVERIFY(answer.answered);
            QFile file(saved);
            QVERIFY(file.open(QIODevice::ReadOnly));
            listed << file.readAll();
        }
        QList<QByteArray> onCard;
        for (const char* name : {"/cns0.der", "/cns1.der"}) {
            QFile file(card->folder() + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            onCard << file.readAll();
        }
        QVERIFY(onCard[0] != onCard[1]);
        QCOMPARE(listed, onCard);
        QVERIFY(card->log().filter(QRegularExpression("^VERIFY ")).isEmpty());
        QVERIFY(!kv::p11::moduleLoaded());
    }

    // A dialog that finds the reader empty waits in its retry box; the card
    // put in meanwhile is used at "Ok".
    void cardInsertedWhileTheDialogWaits()
    {
        startWith(1024, false);
        boxes->queueAcceptAfter([this] {
            QString error;
            QVERIFY2(card->insert(&error), qPrintable(error));
        });
        CambioPIN dialog(window.get(), paths);
        dialog.show();
        fill(dialog, {{"oldPinEdit", cnsbed::pin},
                      {"newPinEdit", cnsbed::changed},
                      {"repeatPinEdit", cnsbed::changed}});
        pressOk(dialog);

        QCOMPARE(texts(0),
                 (QStringList{"Tentativo di comunicazione con il dispositivo di firma non "
                              "riuscito.\nAssicurarsi che sia ben collegato e premere "
                              "Ok per continuare\n",
                              "Cambio del PIN eseguito correttamente"}));
        QCOMPARE(card->tries("cns0.pin.tries"), 3);
        QString output;
        QVERIFY2(cnsbed::openscLoginWorks(cnsbed::changed, &output), qPrintable(output));
    }

    // Pulled out while the keypad waits for the PIN: the login fails with a
    // box, nothing stays open, and the card is untouched.
    void cardPulledOutWhileTheKeypadWaits()
    {
        startWith(1024);
        keypad.beforeAnswer = [this] { QVERIFY(card->pullOut()); };
        keypad.answer = cnsbed::pin;
        QVERIFY(QMetaObject::invokeMethod(window.get(), "verificaSmartCard", Qt::DirectConnection));
        keypad.beforeAnswer = nullptr;

        const QStringList shown = texts(0);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], kValid);
        QVERIFY2(shown[1] != "PIN corretto", qPrintable(shown[1]));
        QCOMPARE(boxes->boxes()[1].icon, QMessageBox::Critical);
        QVERIFY(!kv::p11::moduleLoaded());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(card->log().filter(QRegularExpression("^VERIFY ")).isEmpty());
    }
};

QTEST_MAIN(TestCnsDialogs)
#include "tst_cnsdialogs.moc"
