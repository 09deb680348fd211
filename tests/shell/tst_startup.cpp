// Start-up: the per-user folder and its copy rules, start-up failures, the
// hand-over to the verification library, the window's geometry.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include "app/application.h"
#include "app/duraruvo.h"
#include "app/exception.h"
#include "app/proxyport.h"
#include "dialogs/pwdcrypt.h"
#include "platform/trevel/trevel_inspect.h"
#include "shellfixture.h"

namespace {

// The files that a start with a fresh home must copy into the user folder with unchanged content.
const char* const installedFiles[] = {"vaki.ini", "atr.ini", "caCertsList", "guida.pdf",
                                      "LicenzaVaKi.pdf"};

// runMainWindow() returns only a status, so tests find the window it created among the
// application's top-level widgets. Hidden windows are passed over, and the result is null when
// none is visible.
duraruvo* shownMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<duraruvo*>(widget);
        if (window != nullptr && window->isVisible())
            return window;
    }
    return nullptr;
}

// Runs the guarded start-up as main() does; once the main window is up (and
// no box is open) it is closed, which ends the event loop.
int startAndClose()
{
    // The timer is started before runMainWindow() because that call does not return until the
    // window is closed. Its ticks need a running event loop, and each one tests both conditions
    // again, so a start that opens its window late is still closed. It ends with this function.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QApplication::activeModalWidget() == nullptr && shownMainWindow() != nullptr)
            shownMainWindow()->close();
    });
    closer.start();
    return runMainWindow();
}

// Encodes a one-character password as a probe. A result other than 0 makes the caller skip its
// test instead of failing it.
bool passwordEncodingAvailable()
{
    QString encoded;
    return cryptPwd("x", encoded) == 0;
}

} // namespace

// QtTest runs each private slot as a test, except those ending in _data, which supply the rows for
// the slot of the same name. Tests that start the program create their ShellFixture before any
// window, since the window works on the folders the fixture sets up.
class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void freshHomeGetsPrivateFolder();
    void copyRules_data();
    void copyRules();
    void settingsStayPrivate_data();
    void settingsStayPrivate();
    void folderCannotBeCreated_data();
    void folderCannotBeCreated();
    void longFolderReachesLibraryWhole();
    void proxiesReachLibrary();
    void emptyProxiesStillReachLibrary();
    void undecodablePasswordStopsStartup_data();
    void undecodablePasswordStopsStartup();
    void proxyPortText_data();
    void proxyPortText();
    void geometryDefaults();
    void geometryRestoredAfterRestart();
};

void StartupTest::freshHomeGetsPrivateFolder()
{
    ShellFixture fixture;
    QVERIFY(!QFile::exists(fixture.userFolder()));

    // Constructing the window is enough to create and fill the folder; it is neither shown nor
    // given an event loop.
    duraruvo window;

    QCOMPARE(modeOf(fixture.userFolder()), 0700);
    for (const char* name : installedFiles)
        QCOMPARE(readFile(fixture.userFile(name)), readFile(fixture.systemFile(name)));
    // The settings file is a copy in content only: its mode must be 0600 whatever the installed
    // file's mode is.
    QCOMPARE(modeOf(fixture.userFile("vaki.ini")), 0600);
}

void StartupTest::copyRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("userCopyExists");
    QTest::addColumn<int>("userAgeDays"); // user copy's age; the installed files are 10 days old
    QTest::addColumn<bool>("systemFileExists");
    QTest::addColumn<bool>("expectSystemContent");

    // Age decides here: the copy is 20 days old and the installed file 10, so the installed one is
    // newer and wins. In the next row the copy is 1 day old and stays.
    QTest::newRow("newer installed atr.ini replaces the copy")
        << "atr.ini" << true << 20 << true << true;
    QTest::newRow("atr.ini edited by the user stays") << "atr.ini" << true << 1 << true << false;
    // Equal times keep the copy, so only a strictly newer installed file may replace it.
    QTest::newRow("copy as old as the installed file stays")
        << "caCertsList" << true << 10 << true << false;
    // The age of 0 is unused in this row, because no user copy is written.
    QTest::newRow("deleted guide comes back") << "guida.pdf" << false << 0 << true << true;
    QTest::newRow("newer installed licence replaces the copy")
        << "LicenzaVaKi.pdf" << true << 30 << true << true;
    // At 30 days against 10, any of the other files would be replaced; the settings file is exempt
    // from the age rule.
    QTest::newRow("existing vaki.ini is never replaced")
        << "vaki.ini" << true << 30 << true << false;
    QTest::newRow("nothing installed, copy stays") << "atr.ini" << true << 30 << false << false;
}

void StartupTest::copyRules()
{
    QFETCH(QString, name);
    QFETCH(bool, userCopyExists);
    QFETCH(int, userAgeDays);
    QFETCH(bool, systemFileExists);
    QFETCH(bool, expectSystemContent);

    ShellFixture fixture;
    // The text names the user as its owner, so it differs from the installed content and the final
    // comparison shows which of the two survived.
    const QByteArray userContent = "[Settings]\nreader=Marvok\n; the user's own " + name.toUtf8();
    if (userCopyExists) {
        fixture.writeUserFile(name, userContent);
        // The time is set after writing, since writing the file would reset it to now.
        setModified(fixture.userFile(name), QDateTime::currentDateTime().addDays(-userAgeDays));
        // Both at the same age down to the second.
        if (userAgeDays == 10)
            setModified(fixture.userFile(name), QFileInfo(fixture.systemFile(name)).lastModified());
    }
    if (!systemFileExists)
        QVERIFY(QFile::remove(fixture.systemFile(name)));

    duraruvo window;

    // The installed file is read only when its content is expected, so the row that removed it
    // never reads a missing file.
    const QByteArray expected =
        expectSystemContent ? readFile(fixture.systemFile(name)) : userContent;
    QCOMPARE(readFile(fixture.userFile(name)), expected);
}

void StartupTest::settingsStayPrivate_data()
{
    QTest::addColumn<bool>("userSettingsExist");
    QTest::addColumn<bool>("systemSettingsExist");

    QTest::newRow("user's world-readable vaki.ini and log") << true << true;
    QTest::newRow("no installed vaki.ini") << false << false;
}

// The settings hold proxy passwords and the log the device's failures:
// neither is readable by other users, whoever created them.
void StartupTest::settingsStayPrivate()
{
    QFETCH(bool, userSettingsExist);
    QFETCH(bool, systemSettingsExist);

    ShellFixture fixture;
    const QByteArray settings = "[Settings]\nreader=Marvok\nnameProxy=proxy.example\n";
    if (userSettingsExist) {
        fixture.writeUserFile("vaki.ini", settings);
        fixture.writeUserFile("kvcrypto.log", "01/01/2024 10:00:00 : kvLogin old line\n");
        // Qt's permission flags use one hex digit each for owner, current user, group and others.
        // 0x6644 therefore gives read and write to the first two and read to the rest, which is
        // 0644 in Unix terms.
        QFile::setPermissions(fixture.userFile("vaki.ini"), QFileDevice::Permissions(0x6644));
        QFile::setPermissions(fixture.userFile("kvcrypto.log"), QFileDevice::Permissions(0x6644));
        // Confirms that the file really starts out readable by others; otherwise the 0600 check
        // below could pass without start-up having changed anything.
        QCOMPARE(modeOf(fixture.userFile("vaki.ini")), 0644);
    }
    if (!systemSettingsExist)
        QVERIFY(QFile::remove(fixture.systemFile("vaki.ini")));

    // A full start and close is needed, not just a constructed window, because the window's
    // position is written on closing.
    QCOMPARE(startAndClose(), 0);

    QCOMPARE(modeOf(fixture.userFile("vaki.ini")), 0600);
    if (userSettingsExist) {
        // The proxy name must still be there, which shows that the mode was tightened without
        // replacing or emptying the user's file.
        QCOMPARE(QSettings(fixture.userFile("vaki.ini"), QSettings::IniFormat)
                     .value("Settings/nameProxy")
                     .toString(),
                 QString("proxy.example"));
        QCOMPARE(modeOf(fixture.userFile("kvcrypto.log")), 0600);
    } else {
        // Written on closing the window; the file keeps its private mode.
        QVERIFY(QSettings(fixture.userFile("vaki.ini"), QSettings::IniFormat)
                    .contains("Windows/duraruvo_pos"));
    }
}

void StartupTest::folderCannotBeCreated_data()
{
    QTest::addColumn<bool>("homeMissing");

    QTest::newRow("home folder missing") << true;
    QTest::newRow("a plain file named .vaki") << false;
}

void StartupTest::folderCannotBeCreated()
{
    QFETCH(bool, homeMissing);

    ShellFixture fixture;
    QTemporaryDir otherHome;
    const QByteArray savedHome = qgetenv("HOME");
    // Two levels below an empty temporary folder are missing, so the home itself does not exist.
    // In the other row the home is fine, but a plain file occupies the name the folder needs.
    if (homeMissing)
        qputenv("HOME", QFile::encodeName(otherHome.path() + "/gone/away"));
    else
        writeFile(fixture.userFolder(), "not a folder");

    const int result = runMainWindow();
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // would skip this line.
    qputenv("HOME", savedHome);

    QCOMPARE(result, -1); // the program's exit status 255
    QCOMPARE(fixture.boxes.boxes().size(), 1);
    const RecordedBox box = fixture.boxes.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Vaki Util"));
    QCOMPARE(box.text, QString("Errore nell'accesso a un file temporaneo"));
    QCOMPARE(box.buttons.size(), 1);
    // A failed start must not leave a visible window behind its error box.
    QCOMPARE(shownMainWindow(), nullptr);
}

void StartupTest::longFolderReachesLibraryWhole()
{
    ShellFixture fixture;
    // The added part alone is 147 bytes: a slash, 140 letters and "/.vaki". The path thus passes
    // 127 bytes however short the fixture's home is.
    const QString deepHome = fixture.home.path() + "/" + QString(140, 'h');
    QVERIFY(QDir().mkpath(deepHome));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(deepHome));
    const QString folder = deepHome + "/.vaki";
    QVERIFY(QFile::encodeName(folder).size() > 127);

    const int result = startAndClose();
    qputenv("HOME", savedHome);
    QCOMPARE(result, 0);

    // The start itself has been checked by now; only the comparison of the reported folder is
    // skipped when nothing is reported.
    if (trevelFolder().empty())
        QSKIP("the verification library stand-in does not report its folder yet");
    QCOMPARE(QString::fromStdString(trevelFolder()), folder);
}

void StartupTest::proxiesReachLibrary()
{
    ShellFixture fixture;
    if (!passwordEncodingAvailable())
        QSKIP("stored-password encoding not available yet");
    QString httpPassword;
    QString ldapPassword;
    // The two passwords differ, as do the hosts, ports and users below, so values swapped between
    // the proxies would be noticed.
    QCOMPARE(cryptPwd("s3greto!", httpPassword), 0);
    QCOMPARE(cryptPwd("altra pw", ldapPassword), 0);
    // The HTTP port is written in hexadecimal to check the conversion on the way: 0x1F90 is 4096 +
    // 3840 + 144 = 8080. The passwords are stored encoded and must arrive as plain text.
    fixture.writeUserFile("vaki.ini", "[Settings]\nreader=Marvok\n"
                                      "nameProxy=proxy.example.it\nportProxy=0x1F90\n"
                                      "userProxy=mario\npwdProxy=" +
                                          httpPassword.toLatin1() +
                                          "\n"
                                          "nameProxyLDAP=ldap.example.it\nportProxyLDAP=1080\n"
                                          "userProxyLDAP=rossi\npwdProxyLDAP=" +
                                          ldapPassword.toLatin1() + "\n");

    QCOMPARE(startAndClose(), 0);

    const TrevelProxySetting http = trevelHTTPProxy();
    // The settings with the LDAP suffix are the ones that reach the library as its SOCKS proxy.
    const TrevelProxySetting socks = trevelSOCKSProxy();
    if (!http.set)
        QSKIP("the verification library stand-in does not report its proxies yet");
    QCOMPARE(QString::fromStdString(http.host), QString("proxy.example.it"));
    QCOMPARE(http.port, 8080);
    QCOMPARE(QString::fromStdString(http.user), QString("mario"));
    QCOMPARE(QString::fromStdString(http.password), QString("s3greto!"));
    QVERIFY(socks.set);
    QCOMPARE(QString::fromStdString(socks.host), QString("ldap.example.it"));
    QCOMPARE(socks.port, 1080);
    QCOMPARE(QString::fromStdString(socks.user), QString("rossi"));
    QCOMPARE(QString::fromStdString(socks.password), QString("altra pw"));
}

void StartupTest::emptyProxiesStillReachLibrary()
{
    ShellFixture fixture;
    QCOMPARE(startAndClose(), 0);

    const TrevelProxySetting http = trevelHTTPProxy();
    const TrevelProxySetting socks = trevelSOCKSProxy();
    if (!http.set)
        QSKIP("the verification library stand-in does not report its proxies yet");
    // The set flag tells a proxy handed over with empty values from one never handed over, so it
    // is checked before the fields.
    QVERIFY(socks.set);
    for (const TrevelProxySetting& proxy : {http, socks}) {
        QVERIFY(proxy.host.empty());
        QCOMPARE(proxy.port, 0);
        QVERIFY(proxy.user.empty());
        QVERIFY(proxy.password.empty());
    }
}

void StartupTest::undecodablePasswordStopsStartup_data()
{
    QTest::addColumn<QByteArray>("settings");

    // Each row spoils just one of the two passwords, so either alone must be enough to stop the
    // start.
    QTest::newRow("HTTP password") << QByteArray("[Settings]\nreader=Marvok\npwdProxy=xyz\n");
    QTest::newRow("LDAP password") << QByteArray("[Settings]\nreader=Marvok\npwdProxyLDAP=xyz\n");
}

void StartupTest::undecodablePasswordStopsStartup()
{
    QFETCH(QByteArray, settings);

    ShellFixture fixture;
    fixture.writeUserFile("vaki.ini", settings);

    // Called without the closing timer, since start-up must fail before a window needs closing.
    // The error shows up both as the status -1 and as exactly one box.
    QCOMPARE(runMainWindow(), -1);
    QCOMPARE(fixture.boxes.boxes().size(), 1);
    QCOMPARE(fixture.boxes.boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(fixture.boxes.boxes().first().title, QString("Vaki Util"));
    QCOMPARE(fixture.boxes.boxes().first().text,
             QString("Errore nell'operazione di cifratura/decifratura della password"));
}

void StartupTest::proxyPortText_data()
{
    QTest::addColumn<QString>("text");
    // QtTest needs each value to have exactly the column's type, hence the L on the numbers.
    QTest::addColumn<long>("port");

    QTest::newRow("empty") << "" << 0L;
    QTest::newRow("decimal") << "8080" << 8080L;
    QTest::newRow("hexadecimal") << "0x1F90" << 8080L;
    QTest::newRow("hexadecimal, capital X") << "0X1f90" << 8080L;
    // A leading zero selects octal: 4096 + 3584 + 384 + 16 = 8080.
    QTest::newRow("octal") << "017620" << 8080L;
    QTest::newRow("zero") << "0" << 0L;
    QTest::newRow("blanks around") << " 3128 " << 3128L;
    QTest::newRow("letters") << "abc" << 0L;
    // The whole text must be a number; the valid start "80" is not used on its own.
    QTest::newRow("trailing letter") << "80a" << 0L;
    QTest::newRow("not an octal digit") << "08" << 0L;
    QTest::newRow("prefix alone") << "0x" << 0L;
    // A number that does not fit gives 0, not the largest long. Since "0" also gives 0, the result
    // cannot tell bad text from a real zero.
    QTest::newRow("too large") << "99999999999999999999999" << 0L;
}

void StartupTest::proxyPortText()
{
    QFETCH(QString, text);
    QFETCH(long, port);

    QCOMPARE(proxyPort(text), port);
}

void StartupTest::geometryDefaults()
{
    ShellFixture fixture;
    duraruvo window;
    QCOMPARE(window.pos(), QPoint(200, 200));
    QCOMPARE(window.size(), QSize(1050, 300));
}

void StartupTest::geometryRestoredAfterRestart()
{
    // The inner block destroys the first window before the second is built, while the fixture
    // outlives both, so they share one settings file as two runs of the program would.
    ShellFixture fixture;
    {
        duraruvo window;
        window.show();
        // Waits until the window is on screen, so that its first placement cannot override the
        // size and position set next.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(820, 410);
        window.move(260, 170);
        QVERIFY(window.close());
    }
    {
        duraruvo window;
        // The second window is never shown, so the geometry must already be restored in its
        // constructor. Both values differ from the defaults, which rules out a chance match.
        QCOMPARE(window.size(), QSize(820, 410));
        QCOMPARE(window.pos(), QPoint(260, 170));
    }

    // Without the settings file the defaults apply again.
    QVERIFY(QFile::remove(fixture.userFile("vaki.ini")));
    duraruvo window;
    QCOMPARE(window.pos(), QPoint(200, 200));
    QCOMPARE(window.size(), QSize(1050, 300));
}

// Returns zero when all the tests pass, which main() adds to the results of the other classes.
int runStartupTest(int argc, char** argv)
{
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
