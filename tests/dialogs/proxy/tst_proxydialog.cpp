/*
 * Drives the proxy settings dialog and the main window command that opens it, and checks what
 * reaches the settings file. Each test builds a Setup, which gives it a home, key material and
 * paths of its own, then makes a dialog, fills it through its named line edits and clicks a
 * button. Tests of the command store settings first and start a DialogWatcher, which reads and
 * cancels the modal dialog from inside its event loop. Error boxes are collected by a
 * MessageBoxRecorder, which has to exist before the action that raises them.
 */
#include "tst_proxydialog.h"

#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "app/duraruvo.h"
#include "dialogs/ProxyTabDialog.h"
#include "dialogs/pwdcrypt.h"
#include "paths/globals.h"
#include "paths/vakipaths.h"
#include "testdatadir.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

namespace {

// The order matters here and in ldapKeys: the password comes last, so mid(0, 3) gives the keys
// that are already written when encoding the password fails.
const QStringList httpKeys = {"Settings/nameProxy", "Settings/portProxy", "Settings/userProxy",
                              "Settings/pwdProxy"};
const QStringList ldapKeys = {"Settings/nameProxyLDAP", "Settings/portProxyLDAP",
                              "Settings/userProxyLDAP", "Settings/pwdProxyLDAP"};

// A fresh HOME with ~/.vaki, the test key material and the paths into it
// that the dialog is given; bkfont set to a font the widgets would not get
// otherwise.
struct Setup
{
    TempHome home;
    TestDataDir data;
    // Must stay below `data`: members are built in declaration order, and vakiDataDir() returns
    // the temporary folder only once the TestDataDir constructor has run.
    VakiPaths paths{home.vakiFolder(), vakiDataDir()};
    Setup()
    {
        QDir().mkpath(paths.userFolder());
        data.writeKeys(TestDataDir::testKeys());
        bkfont = QFont("DejaVu Serif", 17);
    }
    // bkfont is a global that outlives the test, so it goes back to the default font and the 17
    // point serif does not leak into whatever runs next.
    ~Setup() { bkfont = QFont(); }

    // A file that is missing or cannot be opened gives the same empty array as an empty file.
    // okReadsOnlyItsOwnFields relies on this to show that nothing was written.
    QByteArray iniBytes() const
    {
        QFile file(paths.settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The values follow the constructor's order: user, password, host and port for HTTP, then the
    // same four for LDAP. The list needs at least eight entries, since each index is read without
    // a check; the default is eight empty texts.
    std::unique_ptr<ProxyTabDialog>
    makeDialog(const QStringList& values = QStringList(8, QString())) const
    {
        return std::make_unique<ProxyTabDialog>(nullptr, values[0], values[1], values[2], values[3],
                                                values[4], values[5], values[6], values[7], paths);
    }

    // An absent key and a key with an empty value both come back as the empty text. A test that
    // must tell them apart has to ask QSettings::contains() or storedKeys().
    QString storedValue(const QString& key) const
    {
        return QSettings(paths.settingsFile(), QSettings::IniFormat).value(key).toString();
    }

    // Sorted so that the result does not depend on the order in which keys were written; callers
    // sort their expected list the same way before comparing.
    QStringList storedKeys() const
    {
        QSettings settings(paths.settingsFile(), QSettings::IniFormat);
        QStringList keys = settings.allKeys();
        keys.sort();
        return keys;
    }

    // Keys not named in the list are left as they are. The QSettings object goes out of scope on
    // return and writes its changes out, so iniBytes() called afterwards reads them from the disk.
    void storeSettings(const QList<QPair<QString, QString>>& values) const
    {
        QSettings settings(paths.settingsFile(), QSettings::IniFormat);
        for (const auto& value : values)
            settings.setValue(value.first, value.second);
    }
};

// Searches the whole widget tree below the dialog, so fields inside the tabs are found too. Gives
// null for an unknown name, which the fill functions dereference without a check.
QLineEdit* edit(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(name);
}

// click() emits its signal before it returns, so the dialog's handler has finished, and result()
// and the settings can be checked, on the next line of the test. The dialog must have the button
// asked for, as a missing one gives null.
void press(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

// Takes host and port before user and password, unlike makeDialog(), whose list starts with the
// user. All four are plain strings, so a mix-up of the two orders compiles without complaint.
void fillHttp(QWidget* dialog, const QString& host, const QString& port, const QString& user,
              const QString& password)
{
    edit(dialog, "ProxyHTTPLineEdit")->setText(host);
    edit(dialog, "ProxyPortHTTPLineEdit")->setText(port);
    edit(dialog, "id1LineEdit")->setText(user);
    edit(dialog, "pwd1LineEdit")->setText(password);
}

void fillLdap(QWidget* dialog, const QString& host, const QString& port, const QString& user,
              const QString& password)
{
    edit(dialog, "ProxyLDAPLineEdit")->setText(host);
    edit(dialog, "ProxyPortLDAPLineEdit")->setText(port);
    edit(dialog, "id2LineEdit")->setText(user);
    edit(dialog, "pwd2LineEdit")->setText(password);
}

// Runs `inspect` on the proxy dialog once it is the active modal window, then
// closes it with Cancel. Returns whether the dialog was seen.
class DialogWatcher
{
public:
    // Create the watcher before running the command: the command blocks while its modal dialog is
    // open, and only a timer already running can act then. An interval of 0 makes it fire whenever
    // the event loop, including the dialog's nested one, has nothing else to do. The lambda may
    // hold `this` because the timer is a member and stops with the watcher.
    explicit DialogWatcher(std::function<void(ProxyTabDialog*)> inspect)
        : inspect(std::move(inspect))
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    bool seen = false;

private:
    void poll()
    {
        // The cast gives null when no modal window is up and also when it is of another type, such
        // as a message box, so those are left alone and polling goes on.
        auto* dialog = qobject_cast<ProxyTabDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || seen)
            return;
        // Set before `inspect` runs, so that a timer event delivered during the inspection cannot
        // start a second one. It stays set, so one watcher handles one dialog; a second dialog
        // would stay open.
        seen = true;
        inspect(dialog);
        // Cancel ends the dialog's modal loop, which lets the command under test return to its
        // caller.
        press(dialog, QDialogButtonBox::Cancel);
    }

    std::function<void(ProxyTabDialog*)> inspect;
    QTimer timer;
};

// Runs the main window's "Configurazione Proxy" command: through its action
// when the window has one, else by invoking the slot.
void runProxyCommand(duraruvo& window)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        // The text of an action keeps its mnemonic ampersand, so the comparison has to include it.
        if (action->text() == "Configurazione &Proxy") {
            action->trigger();
            return;
        }
    }
    // The direct connection runs the slot inside this call, so the dialog has been opened and
    // closed again on return. If no such slot exists the check fails, but it leaves only this
    // helper and the calling test goes on.
    QVERIFY(QMetaObject::invokeMethod(&window, "ConfigurazioneProxy", Qt::DirectConnection));
}

} // namespace

void TestProxyDialog::layout()
{
    Setup setup;
    auto dialog = setup.makeDialog();
    // The expected window title has two spaces between the words, whereas the dialog's error boxes
    // are titled with one.
    QCOMPARE(dialog->windowTitle(), QString("Configurazione  Proxy"));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog->minimumSize(), QSize(350, 350));
    QCOMPARE(dialog->maximumSize(), QSize(350, 350));

    auto* tabs = dialog->findChild<QTabWidget*>();
    QVERIFY(tabs != nullptr);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QString("Proxy HTTP"));
    QCOMPARE(tabs->tabText(1), QString("Proxy LDAP"));
    QVERIFY(qobject_cast<ProxyHTTPTab*>(tabs->widget(0)) != nullptr);
    QVERIFY(qobject_cast<ProxyLDAPTab*>(tabs->widget(1)) != nullptr);

    // Indexed by tab, 0 for HTTP and 1 for LDAP, as is labelNames below. The group titles are
    // compared as a list, so their order is checked along with their text.
    const QStringList groupTitles[2] = {
        {"Configurazione Proxy HTTP", "Salvataggio Impostazioni Proxy HTTP"},
        {"Configurazione Proxy LDAP", "Salvataggio Impostazioni Proxy LDAP"}};
    const char* labelNames[2][4] = {
        {"ProxyHTTPLabel", "ProxyPortHTTPLabel", "id1Label", "pwd1Label"},
        {"ProxyLDAPLabel", "ProxyPortLDAPLabel", "id2Label", "pwd2Label"}};
    const QStringList labelTexts = {"Indirizzo Proxy:", "Porta:", "ID Utente:", "Password:"};
    for (int t = 0; t < 2; ++t) {
        QWidget* tab = tabs->widget(t);
        QStringList titles;
        for (QGroupBox* group : tab->findChildren<QGroupBox*>())
            titles << group->title();
        QCOMPARE(titles, groupTitles[t]);
        for (int i = 0; i < 4; ++i) {
            auto* label = tab->findChild<QLabel*>(labelNames[t][i]);
            QVERIFY2(label != nullptr, labelNames[t][i]);
            QCOMPARE(label->text(), labelTexts[i]);
            QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
            // 17 is the point size Setup gave bkfont, so a match shows that the label took its
            // font from there and not from the application's default.
            QCOMPARE(label->font().pointSize(), 17);
        }
        // The tab's box: the two groups, then a stretch of factor 1.
        auto* tabBox = qobject_cast<QVBoxLayout*>(tab->layout());
        QVERIFY(tabBox != nullptr);
        QCOMPARE(tabBox->count(), 3);
        QCOMPARE(tabBox->itemAt(0)->widget(), tab->findChildren<QGroupBox*>().value(0));
        QCOMPARE(tabBox->itemAt(1)->widget(), tab->findChildren<QGroupBox*>().value(1));
        QVERIFY(tabBox->itemAt(2)->spacerItem() != nullptr);
        QCOMPARE(tabBox->stretch(2), 1);

        auto* save = tab->findChild<QCheckBox*>(t == 0 ? "saveCheckBox1" : "saveCheckBox2");
        QVERIFY(save != nullptr);
        QCOMPARE(save->text(), QString("Salva Impostazioni"));
        QVERIFY(save->isChecked());
        QCOMPARE(save->font().pointSize(), 17);
    }

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons->orientation(), Qt::Horizontal);
}

void TestProxyDialog::fieldRows_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("position"); // among the four fields, from the top
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("spacing");
    const char* names[2][4][2] = {{{"ProxyHTTPLabel", "ProxyHTTPLineEdit"},
                                   {"ProxyPortHTTPLabel", "ProxyPortHTTPLineEdit"},
                                   {"id1Label", "id1LineEdit"},
                                   {"pwd1Label", "pwd1LineEdit"}},
                                  {{"ProxyLDAPLabel", "ProxyLDAPLineEdit"},
                                   {"ProxyPortLDAPLabel", "ProxyPortLDAPLineEdit"},
                                   {"id2Label", "id2LineEdit"},
                                   {"pwd2Label", "pwd2LineEdit"}}};
    // Indexed by position and shared by both tabs. For example tab 1, position 2 makes the row
    // "id2LineEdit", with the label "id2Label" and a spacing of 130; the port, at position 1, gets
    // 230.
    const int spacings[4] = {50, 230, 130, 130};
    for (int tab = 0; tab < 2; ++tab)
        for (int position = 0; position < 4; ++position)
            QTest::addRow("%s", names[tab][position][1])
                << tab << position << QString(names[tab][position][0])
                << QString(names[tab][position][1]) << spacings[position];
}

// Each label stands on its own line, above a row that holds its line edit
// followed by the fixed spacing.
void TestProxyDialog::fieldRows()
{
    QFETCH(int, tab);
    QFETCH(int, position);
    QFETCH(QString, label);
    // This local hides the edit() helper for the rest of the function, which is why the line edit
    // is looked up with findChild() below.
    QFETCH(QString, edit);
    QFETCH(int, spacing);
    Setup setup;
    auto dialog = setup.makeDialog();
    QWidget* page = dialog->findChild<QTabWidget*>()->widget(tab);
    QLayout* fieldsBox = page->findChildren<QGroupBox*>().value(0)->layout();
    QVERIFY(qobject_cast<QVBoxLayout*>(fieldsBox) != nullptr);
    // Four fields with two items each: the label sits at 2 * position and its row at 2 * position
    // + 1, so the password, at position 3, uses items 6 and 7.
    QCOMPARE(fieldsBox->count(), 8);

    QCOMPARE(fieldsBox->itemAt(2 * position)->widget(), page->findChild<QLabel*>(label));
    auto* row = qobject_cast<QHBoxLayout*>(fieldsBox->itemAt(2 * position + 1)->layout());
    QVERIFY(row != nullptr);
    QCOMPARE(row->count(), 2);
    QCOMPARE(row->itemAt(0)->widget(), page->findChild<QLineEdit*>(edit));
    QSpacerItem* gap = row->itemAt(1)->spacerItem();
    QVERIFY(gap != nullptr);
    QCOMPARE(gap->sizeHint().width(), spacing);
    QCOMPARE(gap->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

void TestProxyDialog::fields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("argument"); // index among the constructor's eight values
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("HTTP user") << "id1LineEdit" << 0 << 64 << false;
    QTest::newRow("HTTP password") << "pwd1LineEdit" << 1 << 32 << true;
    QTest::newRow("HTTP host") << "ProxyHTTPLineEdit" << 2 << 150 << false;
    QTest::newRow("HTTP port") << "ProxyPortHTTPLineEdit" << 3 << 6 << false;
    QTest::newRow("LDAP user") << "id2LineEdit" << 4 << 64 << false;
    QTest::newRow("LDAP password") << "pwd2LineEdit" << 5 << 32 << true;
    QTest::newRow("LDAP host") << "ProxyLDAPLineEdit" << 6 << 150 << false;
    QTest::newRow("LDAP port") << "ProxyPortLDAPLineEdit" << 7 << 6 << false;
}

void TestProxyDialog::fields()
{
    QFETCH(QString, name);
    QFETCH(int, argument);
    QFETCH(int, maxLength);
    QFETCH(bool, hidden);
    Setup setup;
    // Eight different texts, so a value that lands in the wrong field is noticed: argument 6, the
    // LDAP host, must show "lh" and nothing else.
    const QStringList values = {"hu", "hp", "hh", "81", "lu", "lp", "lh", "82"};
    auto dialog = setup.makeDialog(values);

    QLineEdit* line = edit(dialog.get(), qPrintable(name));
    QVERIFY(line != nullptr);
    QCOMPARE(line->text(), values[argument]);
    QCOMPARE(line->maxLength(), maxLength);
    QCOMPARE(line->echoMode(), hidden ? QLineEdit::Password : QLineEdit::Normal);
    // Without a validator or an input mask the port field takes letters as well, which
    // savesCheckedTabsOnly uses when it types "80a".
    QVERIFY(line->validator() == nullptr);
    QVERIFY(line->inputMask().isEmpty());
    QCOMPARE(line->font().pointSize(), 17);
}

void TestProxyDialog::savesCheckedTabsOnly_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<bool>("ldap");
    QTest::newRow("both") << true << true;
    QTest::newRow("HTTP only") << true << false;
    QTest::newRow("LDAP only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestProxyDialog::savesCheckedTabsOnly()
{
    QFETCH(bool, http);
    QFETCH(bool, ldap);
    Setup setup;
    // One old key per tab is stored beforehand, so that an unchecked tab can be seen to leave its
    // old value alone, neither overwriting nor removing it.
    setup.storeSettings(
        {{"Settings/nameProxy", "old-http"}, {"Settings/nameProxyLDAP", "old-ldap"}});

    auto dialog = setup.makeDialog();
    fillHttp(dialog.get(), "proxy.example.it", "80a", "mario", "s3greto");
    fillLdap(dialog.get(), "ldap.example.it", "1080", "", "");
    dialog->findChild<QCheckBox*>("saveCheckBox1")->setChecked(http);
    dialog->findChild<QCheckBox*>("saveCheckBox2")->setChecked(ldap);
    press(dialog.get(), QDialogButtonBox::Ok);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));

    // A checked tab contributes all four of its keys, an unchecked one just the old key. With HTTP
    // only that makes five: the four HTTP keys and nameProxyLDAP.
    QStringList expected;
    if (http)
        expected += httpKeys;
    else
        expected << "Settings/nameProxy";
    if (ldap)
        expected += ldapKeys;
    else
        expected << "Settings/nameProxyLDAP";
    expected.sort();
    QCOMPARE(setup.storedKeys(), expected);

    QCOMPARE(setup.storedValue("Settings/nameProxy"), http ? "proxy.example.it" : "old-http");
    QCOMPARE(setup.storedValue("Settings/nameProxyLDAP"), ldap ? "ldap.example.it" : "old-ldap");
    if (http) {
        QCOMPARE(setup.storedValue("Settings/portProxy"), QString("80a")); // as typed
        QCOMPARE(setup.storedValue("Settings/userProxy"), QString("mario"));
        const QString stored = setup.storedValue("Settings/pwdProxy");
        QVERIFY(stored != "s3greto");
        QString plain;
        // 0 is success. The stored text must decode with the key file that Setup wrote, which
        // shows it is a usable encoding and not merely different from the password.
        QCOMPARE(decryptPwd(stored, plain), 0);
        QCOMPARE(plain, QString("s3greto"));
    }
    if (ldap) {
        QCOMPARE(setup.storedValue("Settings/portProxyLDAP"), QString("1080"));
        // An empty password is stored as the empty text, not encoded.
        QSettings settings(setup.paths.settingsFile(), QSettings::IniFormat);
        // storedValue() would give the empty text for an absent key as well, so the presence of
        // the key is checked separately.
        QVERIFY(settings.contains("Settings/pwdProxyLDAP"));
        QCOMPARE(setup.storedValue("Settings/pwdProxyLDAP"), QString());
    }
}

void TestProxyDialog::cancelAndCloseWriteNothing_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Cancel") << false;
    QTest::newRow("window closed") << true;
}

void TestProxyDialog::cancelAndCloseWriteNothing()
{
    QFETCH(bool, closeWindow);
    Setup setup;
    setup.storeSettings({{"Settings/nameProxy", "kept"}});
    // The raw bytes are compared afterwards, so a changed value, an added key or a reordered file
    // would all be noticed.
    const QByteArray before = setup.iniBytes();

    auto dialog = setup.makeDialog();
    // The dialog has to be visible first, otherwise the later check that it is hidden would hold
    // without the button or close() having done anything.
    dialog->show();
    fillHttp(dialog.get(), "h", "1", "u", "p");
    fillLdap(dialog.get(), "h", "2", "u", "p");
    if (closeWindow)
        QVERIFY(dialog->close());
    else
        press(dialog.get(), QDialogButtonBox::Cancel);

    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(setup.iniBytes(), before);
}

void TestProxyDialog::samePasswordSavedTwiceGivesSameText()
{
    Setup setup;
    QString first;
    // Each round uses a new dialog but the same key file, so equal texts mean that the encoding
    // depends on the password and the keys and not on anything random.
    for (int round = 0; round < 2; ++round) {
        auto dialog = setup.makeDialog();
        fillHttp(dialog.get(), "h", "8080", "u", "same password");
        press(dialog.get(), QDialogButtonBox::Ok);
        if (round == 0)
            first = setup.storedValue("Settings/pwdProxy");
        else
            QCOMPARE(setup.storedValue("Settings/pwdProxy"), first);
    }
    // Two empty texts would also be equal, so this makes sure that a password was stored at all.
    QVERIFY(!first.isEmpty());
}

void TestProxyDialog::encodingFailureShowsBoxAndKeepsDialogOpen()
{
    Setup setup;
    // Setup has just written this file; without it no password can be encoded, so clicking OK has
    // to fail at the HTTP password.
    setup.data.removeKeyFile();
    MessageBoxRecorder recorder;

    auto dialog = setup.makeDialog();
    dialog->show();
    fillHttp(dialog.get(), "proxy.example.it", "3128", "mario", "secret");
    fillLdap(dialog.get(), "ldap.example.it", "1080", "luigi", "other");
    press(dialog.get(), QDialogButtonBox::Ok);

    // Both passwords are non-empty and neither could be encoded, yet one box appears: saving stops
    // at the first failure and never reaches the LDAP tab.
    QCOMPARE(recorder.boxes().size(), 1);
    const RecordedBox& box = recorder.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Configurazione Proxy"));
    QCOMPARE(box.text, QString("Errore nell'operazione di cifratura/decifratura della password"));
    QCOMPARE(box.buttons.size(), 1);
    QVERIFY(dialog->isVisible());
    // Rejected is also the value result() has before a dialog is finished, so together with
    // isVisible() this says that OK did not accept it.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));

    // The HTTP keys before the password stay written; the password and the
    // LDAP tab are not.
    QStringList expected = httpKeys.mid(0, 3);
    expected.sort();
    QCOMPARE(setup.storedKeys(), expected);
    QCOMPARE(setup.storedValue("Settings/nameProxy"), QString("proxy.example.it"));
}

// The HTTP tab is saved in full before the LDAP password fails to encode (a
// non-ASCII password cannot be stored): those keys and the LDAP keys before
// the password stay written, and the dialog stays open.
void TestProxyDialog::failureInSecondTabKeepsFirstTab()
{
    Setup setup;
    MessageBoxRecorder recorder;

    auto dialog = setup.makeDialog();
    dialog->show();
    fillHttp(dialog.get(), "proxy.example.it", "3128", "mario", "secret");
    fillLdap(dialog.get(), "ldap.example.it", "1080", "luigi", QString::fromUtf16(u"pàssword"));
    press(dialog.get(), QDialogButtonBox::Ok);

    QCOMPARE(recorder.boxes().size(), 1);
    QCOMPARE(recorder.boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(recorder.boxes().first().text,
             QString("Errore nell'operazione di cifratura/decifratura della password"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));

    // Seven keys: all four for HTTP, then the LDAP name, port and user. The key file is in place
    // in this test, so the HTTP password encodes and only the LDAP one stops the save.
    QStringList expected = httpKeys + ldapKeys.mid(0, 3);
    expected.sort();
    QCOMPARE(setup.storedKeys(), expected);
    QString plain;
    QCOMPARE(decryptPwd(setup.storedValue("Settings/pwdProxy"), plain), 0);
    QCOMPARE(plain, QString("secret"));
    QCOMPARE(setup.storedValue("Settings/userProxyLDAP"), QString("luigi"));
}

// okClicked saves the fields of its own dialog only: not those of a dialog
// built later, and not through pointers to tabs that are gone.
void TestProxyDialog::okReadsOnlyItsOwnFields()
{
    Setup setup;
    auto first = setup.makeDialog();
    first->show();
    fillHttp(first.get(), "first.example.it", "1", "u1", "p1");

    // A failed check inside the lambda leaves the lambda only, so the later stages still run;
    // `when` tells in the output which stage it was.
    auto expectRefusal = [&](const char* when) {
        // A recorder per box: the next box may reuse the address of the last,
        // which one recorder would take for the box it already answered.
        MessageBoxRecorder recorder;
        press(first.get(), QDialogButtonBox::Ok);
        QVERIFY2(recorder.boxes().size() == 1, when);
        QCOMPARE(recorder.boxes().first().icon, QMessageBox::Critical);
        QCOMPARE(recorder.boxes().first().title, QString("Configurazione Proxy"));
        QCOMPARE(recorder.boxes().first().text,
                 QString("Errore generico nell'esecuzione dell'applicazione"));
        QVERIFY(first->isVisible());
        // Holds because this test stores no settings beforehand: any key written by the refused
        // click would make the file non-empty.
        QVERIFY2(setup.iniBytes().isEmpty(), when);
    };

    auto second = setup.makeDialog();
    fillHttp(second.get(), "second.example.it", "2", "u2", "p2");
    expectRefusal("while a later dialog is open");
    // Destroying the later dialog does not give the first one its ability to save back; it goes on
    // refusing until it is replaced.
    second.reset();
    expectRefusal("after a later dialog is gone");
    {
        // Built and destroyed within the block, so no tab made after those of `first` is alive
        // when OK is clicked again.
        ProxyLDAPTab lone(nullptr, "u", "p", "h", "3");
    }
    expectRefusal("after a lone tab is gone");

    // A dialog built afresh saves as usual.
    first.reset();
    auto fresh = setup.makeDialog();
    // The empty password is stored as it is, so this save does not depend on encoding.
    fillHttp(fresh.get(), "fresh.example.it", "4", "u4", "");
    press(fresh.get(), QDialogButtonBox::Ok);
    QCOMPARE(fresh->result(), int(QDialog::Accepted));
    QCOMPARE(setup.storedValue("Settings/nameProxy"), QString("fresh.example.it"));
}

void TestProxyDialog::commandOpensDialogWithDecodedPasswords()
{
    Setup setup;
    setup.storeSettings({{"Settings/reader", "Marvok"}});
    MessageBoxRecorder recorder; // answers whatever the window's start-up asks
    duraruvo window;
    // Drops the boxes of the window's construction, so that the check for an empty list below
    // concerns the proxy command alone.
    recorder.clear();

    QString stored;
    QCOMPARE(cryptPwd("pwd http", stored), 0);
    // Stored after the window was built, so the command has to read the settings when it runs;
    // values kept from start-up would not match.
    setup.storeSettings({{"Settings/nameProxy", "proxy.example.it"},
                         {"Settings/portProxy", "3128"},
                         {"Settings/userProxy", "mario"},
                         {"Settings/pwdProxy", stored},
                         {"Settings/nameProxyLDAP", "ldap.example.it"},
                         {"Settings/portProxyLDAP", "1080"},
                         {"Settings/userProxyLDAP", "luigi"},
                         {"Settings/pwdProxyLDAP", ""}});
    const QByteArray before = setup.iniBytes();

    QStringList shown;
    // Collects the eight texts in the constructor's order, which the expected list below follows.
    // The capture by reference is sound because `shown` is declared first and so outlives the
    // watcher.
    DialogWatcher watcher([&shown](ProxyTabDialog* dialog) {
        for (const char* name :
             {"id1LineEdit", "pwd1LineEdit", "ProxyHTTPLineEdit", "ProxyPortHTTPLineEdit",
              "id2LineEdit", "pwd2LineEdit", "ProxyLDAPLineEdit", "ProxyPortLDAPLineEdit"})
            shown << edit(dialog, name)->text();
    });
    runProxyCommand(window);

    QVERIFY(watcher.seen);
    QVERIFY(recorder.boxes().isEmpty());
    QCOMPARE(shown, QStringList({"mario", "pwd http", "proxy.example.it", "3128", "luigi", "",
                                 "ldap.example.it", "1080"}));
    QCOMPARE(setup.iniBytes(), before); // closed with Cancel
}

void TestProxyDialog::commandRefusesUndecodablePassword_data()
{
    QTest::addColumn<bool>("badHttp");
    QTest::addColumn<bool>("badLdap");
    QTest::newRow("HTTP password") << true << false;
    QTest::newRow("LDAP password") << false << true;
    QTest::newRow("both: one box") << true << true;
}

void TestProxyDialog::commandRefusesUndecodablePassword()
{
    QFETCH(bool, badHttp);
    QFETCH(bool, badLdap);
    Setup setup;
    setup.storeSettings({{"Settings/reader", "Marvok"}});
    MessageBoxRecorder recorder;
    duraruvo window;
    recorder.clear();

    // Not a text that encode can have written: it cannot be decoded.
    const QString bad = "not a stored password";
    QString good;
    QCOMPARE(cryptPwd("decodable", good), 0);
    // The tab that is not under test gets a password that decodes, so in the single-failure rows
    // the refusal can come only from the bad one.
    setup.storeSettings({{"Settings/pwdProxy", badHttp ? bad : good},
                         {"Settings/pwdProxyLDAP", badLdap ? bad : good}});

    // There is nothing to inspect, but the watcher is still needed: if the dialog opened after
    // all, it would be cancelled and the test would fail on `seen` instead of waiting for a user.
    DialogWatcher watcher([](ProxyTabDialog*) {});
    runProxyCommand(window);

    QVERIFY(!watcher.seen);
    QCOMPARE(recorder.boxes().size(), 1);
    const RecordedBox& box = recorder.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    // This box carries the main window's title, not the "Configurazione Proxy" of the dialog's own
    // errors, as the command gives up before a dialog is shown.
    QCOMPARE(box.title, QString("Vaki Util"));
    QCOMPARE(box.text, QString("Errore nell'operazione di cifratura/decifratura della password"));
}

void TestProxyDialog::commandOpensEmptyPasswordsWithoutDecoding()
{
    Setup setup;
    setup.storeSettings({{"Settings/reader", "Marvok"}});
    MessageBoxRecorder recorder;
    duraruvo window;
    recorder.clear();

    // Without key material any decoding would fail: empty passwords need none.
    setup.data.removeKeyFile();
    // Covers both kinds of empty password: the HTTP one is stored as an empty text, while the LDAP
    // key is not stored at all. The user name shows that the settings were read.
    setup.storeSettings({{"Settings/pwdProxy", ""}, {"Settings/userProxy", "mario"}});

    QStringList shown;
    DialogWatcher watcher([&shown](ProxyTabDialog* dialog) {
        shown << edit(dialog, "pwd1LineEdit")->text() << edit(dialog, "pwd2LineEdit")->text()
              << edit(dialog, "id1LineEdit")->text();
    });
    runProxyCommand(window);

    QVERIFY(watcher.seen);
    QVERIFY(recorder.boxes().isEmpty());
    QCOMPARE(shown, QStringList({"", "", "mario"}));
}

// Needs a QApplication to exist already, since the tests create widgets. The result is 0 when all
// tests pass.
int runProxyDialogTests(int argc, char** argv)
{
    TestProxyDialog test;
    return QTest::qExec(&test, argc, argv);
}
