// The certificate list on the USB token (SoftHSM2 through the shim): the
// entries, their icons and pages, the boxes of every failure, the geometry
// kept between openings, and the main window's command.
#include <optional>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

#include "app/duraruvo.h"
#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "certdialogfixture.h"
#include "certfixture.h"
#include "dialogs/CertPages.h"
#include "dialogs/LeggiCert.h"
#include "resources/resourceimage.h"

namespace {

// Looks the widget up by object name: if the dialog renames it, findChild gives null and the tests
// that dereference the result crash.
QListWidget* listOf(LeggiCert& dialog)
{
    return dialog.findChild<QListWidget*>("certificateList");
}

QStackedWidget* pagesOf(LeggiCert& dialog)
{
    return dialog.findChild<QStackedWidget*>("certificatePages");
}

// QIcon has no comparison of its own, so icons are rendered at one fixed size and compared pixel
// by pixel.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(48, 48)).toImage();
}

// Gives the value of the first "Nome Comune" row, or a null string when the page has none, which
// then fails the comparison with the entry's text.
QString commonNameRow(QWidget* page)
{
    for (const PageRow& row : pageRows(qobject_cast<CertPages*>(page)))
        if (row.first == "Nome Comune")
            return row.second;
    return QString();
}

} // namespace

// Each test fills the token, builds the dialog on the environment's own paths, lets the reading
// finish, then compares the widgets and the recorded message boxes with what was stored.
class TestLeggiCert : public QObject
{
    Q_OBJECT

private:
    // Optional so that it can be rebuilt for each test function and each data row: token,
    // settings, recorded boxes and shim failures do not carry over.
    std::optional<CertDialogEnv> env;

private slots:
    void initTestCase()
    {
        // A skip here skips the whole class, since without the certificates no token can be
        // filled.
        if (!certfixture::available())
            QSKIP("test certificates missing: run tests/cardlib/certs/make-certs.sh");
        QVERIFY(trustTestAuthority());
    }
    void init()
    {
        env.emplace();
        if (!env->hsm.isAvailable())
            QSKIP(qPrintable(env->hsm.missing()));
        env->storeReader("Marvok");
    }
    void cleanup()
    {
        // The dialogs are locals of the test functions, so they are already gone here. What is
        // checked is that the reading gave back the cursor and unloaded the module; the
        // environment goes last.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!kv::p11::moduleLoaded());
        env.reset();
    }

    void emptyTokenGivesAnEmptyList()
    {
        // An empty string is makeToken's success; any other text is printed by QCOMPARE when it
        // differs.
        QCOMPARE(env->makeToken({}), QString());
        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        QVERIFY(waitForReading(&dialog));

        QCOMPARE(listOf(dialog)->count(), 0);
        QCOMPARE(pagesOf(dialog)->count(), 0);
        QVERIFY(env->boxes.boxes().isEmpty());
        QVERIFY(dialog.isVisible());
    }

    // A qualified certificate of a listed authority, a non-repudiation one
    // of an unlisted issuer and an encryption one. (SoftHSM2's search order
    // changes from one session to the next: each entry is checked against
    // its own page.)
    void listsEveryCertificateWithItsPage()
    {
        QCOMPARE(env->makeToken({"new", "tinit", "enc"}), QString());
        // The expected names are read from the token itself and not written out here, so they
        // follow the test certificates.
        QStringList onToken = commonNamesOnToken();
        QCOMPARE(onToken.size(), 3);

        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        // Must come before waitForReading: show() returns with the list still unfilled, and the
        // reading happens later in the event loop.
        QCOMPARE(listOf(dialog)->count(), 0); // shown empty first
        QVERIFY(waitForReading(&dialog));
        QVERIFY(env->boxes.boxes().isEmpty());

        QListWidget* list = listOf(dialog);
        QStackedWidget* pages = pagesOf(dialog);
        QCOMPARE(list->count(), 3);
        QCOMPARE(pages->count(), 3);
        const QImage qualified = iconImage(resourceIcon(":/images/coccarda.png"));
        const QImage ordinary = iconImage(resourceIcon(":/images/certificate.png"));
        // Without this, two images that failed to load would be null and equal, and the icon check
        // below would prove nothing.
        QVERIFY(!qualified.isNull() && !ordinary.isNull() && qualified != ordinary);
        QStringList listed;
        for (int i = 0; i < 3; ++i) {
            QListWidgetItem* item = list->item(i);
            listed << item->text();
            // Only the entry named ROSSI MARIO is expected to have coccarda.png; the other two
            // have certificate.png, whatever row they land in.
            QCOMPARE(iconImage(item->icon()), item->text() == "ROSSI MARIO" ? qualified : ordinary);
            QCOMPARE(item->textAlignment(), int(Qt::AlignBottom));
            QCOMPARE(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // Row and page are tied only by their index, so page i must describe the certificate
            // of entry i.
            QCOMPARE(commonNameRow(pages->widget(i)), item->text());
        }
        listed.sort();
        onToken.sort();
        QCOMPARE(listed, onToken);
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(list->item(0)->isSelected());
        QCOMPARE(pages->currentIndex(), 0);

        list->setCurrentRow(2);
        QCOMPARE(pages->currentIndex(), 2);
        // A page shown after the first gets the room its table needs.
        QCoreApplication::sendPostedEvents();
        // The layout of a page just made current is done by posted events, hence the flush before
        // measuring.
        auto* table = pages->widget(2)->findChild<QLabel*>("fieldTable");
        QVERIFY(table->isVisible());
        QVERIFY(table->width() >= table->sizeHint().width());
        QVERIFY(table->height() >= table->sizeHint().height());
        // An empty table would also satisfy its own size hint; the fixed minimum shows that there
        // are rows in it.
        QVERIFY(table->height() > 100);
        list->setCurrentRow(1);
        QCOMPARE(pages->currentIndex(), 1);
        // No entry current any more: the page of the one left stays.
        list->setCurrentItem(nullptr);
        QCOMPARE(pages->currentIndex(), 1);
    }

    // The same certificate stored twice (under two identifiers) is one
    // entry; two certificates with the same holder's name stay two.
    void repeatedCertificateListedOnce()
    {
        QCOMPARE(env->makeToken({"new", "old", "new", "enc"}), QString());
        QStringList expected = commonNamesOnToken();
        QCOMPARE(expected.size(), 4);
        // Four stored certificates give four names. Taking out the repeated one once leaves three,
        // and the next check makes sure that ROSSI MARIO is still among them.
        QVERIFY(expected.removeOne("ROSSI MARIO"));
        QVERIFY(expected.contains("ROSSI MARIO"));

        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        QVERIFY(waitForReading(&dialog));
        QVERIFY(env->boxes.boxes().isEmpty());
        QCOMPARE(pagesOf(dialog)->count(), 3);
        QStringList listed;
        for (int i = 0; i < listOf(dialog)->count(); ++i)
            listed << listOf(dialog)->item(i)->text();
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
    }

    // The situation selects the fault that the test sets up, the message is the exact text of the
    // box. A token not activated and a session that does not open share one message.
    void failuresShowTheirBox_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("no reader stored") << "noreader"
                                          << "Nessun lettore impostato";
        QTest::newRow("token not activated")
            << "notactivated"
            << "ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA";
        QTest::newRow("token module does not open")
            << "noopen"
            << "ERRORE NELLA CONNESSIONE CON IL DISPOSITIVO DI FIRMA";
        QTest::newRow("certificates cannot be read")
            << "noread"
            << "Errore nella lettura dei certificati dal Dispositivo di Firma";
    }
    void failuresShowTheirBox()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);

        // The second argument is false only for the "notactivated" row.
        QCOMPARE(env->makeToken({"new", "old"}, situation != "notactivated"), QString());
        // The temporary QSettings is destroyed at the end of the statement, which writes the
        // removal to the file before the dialog is built.
        if (situation == "noreader")
            QSettings(env->paths.settingsFile(), QSettings::IniFormat).remove("Settings/reader");
        if (situation == "noopen")
            env->shim.fail("C_OpenSession", CKR_DEVICE_ERROR);
        // This call comes after the session is open, so the failure is one of reading and not of
        // connection.
        if (situation == "noread")
            env->shim.fail("C_FindObjectsInit", CKR_DEVICE_ERROR);

        LeggiCert dialog(nullptr, env->paths);
        dialog.show();
        QVERIFY(waitForReading(&dialog));

        QCOMPARE(env->boxes.boxes().size(), 1);
        const RecordedBox& box = env->boxes.boxes().first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QString("Lettura Certificati"));
        QCOMPARE(box.text, message);
        // A single button: these failures offer no retry.
        QCOMPARE(box.buttons.size(), 1);
        // The dialog stays open and empty; the device is closed.
        QVERIFY(dialog.isVisible());
        QCOMPARE(listOf(dialog)->count(), 0);
        QCOMPARE(pagesOf(dialog)->count(), 0);
    }

    void reopensWhereItWasClosed()
    {
        QCOMPARE(env->makeToken({}), QString());
        {
            // The inner scope destroys the first dialog before the second is built, so the
            // geometry can pass between them only through what was stored.
            LeggiCert dialog(nullptr, env->paths);
            // The settings are new, so these are the defaults: position 200,200 and size 750 x
            // 500.
            QCOMPARE(dialog.pos(), QPoint(200, 200));
            QCOMPARE(dialog.size(), QSize(750, 500));
            QCOMPARE(dialog.windowTitle(), QString("Lettura  Certificati"));
            QCOMPARE(dialog.windowModality(), Qt::WindowModal);
            dialog.show();
            QVERIFY(waitForReading(&dialog));
            // Both values differ from the defaults, or the second dialog would pass without having
            // restored anything.
            dialog.move(321, 234);
            dialog.resize(640, 410);
            auto* close = dialog.findChild<QPushButton*>("closeButton");
            QCOMPARE(close->text(), QString("Annulla"));
            close->click();
            QVERIFY(!dialog.isVisible());
        }
        LeggiCert again(nullptr, env->paths);
        // Checked before show(), while no window manager can have moved or resized the window.
        QCOMPARE(again.pos(), QPoint(321, 234));
        QCOMPARE(again.size(), QSize(640, 410));
        again.show();
        QVERIFY(waitForReading(&again));
    }

    // "Mostra Certificati" runs the list modally over the main window and
    // destroys it when it is closed.
    void mainWindowCommand()
    {
        QCOMPARE(env->makeToken({"new"}), QString());
        // What the start-up needs: the installation's files, the token stored.
        QTemporaryDir system;
        QFile::copy(certfixture::folder() + "/caCertsList", system.filePath("caCertsList"));
        {
            // The scope closes the QSettings, which writes vaki.ini before the main window is
            // built.
            QSettings seed(system.filePath("vaki.ini"), QSettings::IniFormat);
            seed.setValue("Settings/reader", "Marvok");
        }
        // Process-wide, so it is set before the window's constructor runs and put back after the
        // command.
        setVakiDataDir(system.path());
        duraruvo window;
        window.show();

        // Becomes null by itself when the dialog is destroyed; it also marks that the dialog was
        // already found.
        QPointer<LeggiCert> seen;
        // Starts at -1 to tell "never looked at" from an empty list, which would give 0.
        int entries = -1;
        bool parentIsWindow = false;
        QTimer watcher;
        // trigger() blocks in the dialog's own event loop, so the dialog can only be reached from
        // a timer started earlier. Interval 0 fires whenever that loop is idle.
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<LeggiCert*>(QApplication::activeModalWidget());
            // The second condition keeps later ticks from connecting the handler again.
            if (dialog == nullptr || seen != nullptr)
                return;
            seen = dialog;
            parentIsWindow = dialog->parentWidget() == &window;
            // Looked at once the reading is done, then closed as the user would.
            connect(dialog->findChild<QTimer*>("readTimer"), &QTimer::timeout, dialog, [&, dialog] {
                // Slots run in the order of connection, so this comes after any that the dialog
                // connected to the timer in its constructor.
                entries = listOf(*dialog)->count();
                dialog->findChild<QPushButton*>("closeButton")->click();
            });
        });
        watcher.start();

        QAction* command = nullptr;
        for (QAction* action : window.findChildren<QAction*>())
            if (action->text() == "&Mostra Certificati")
                command = action;
        QVERIFY(command != nullptr);
        // Returns only when the list has been closed, so the values set by the handlers are ready
        // afterwards.
        command->trigger();
        watcher.stop();
        // Put back before the checks below, because a failing QVERIFY leaves the function at once.
        setVakiDataDir(QString());

        QVERIFY(parentIsWindow);
        QCOMPARE(entries, 1);
        QVERIFY(seen.isNull()); // destroyed when it returned
        QVERIFY(window.findChildren<LeggiCert*>().isEmpty());
        QVERIFY(env->boxes.boxes().isEmpty());
    }
};

QTEST_MAIN(TestLeggiCert)
#include "tst_leggicert.moc"
