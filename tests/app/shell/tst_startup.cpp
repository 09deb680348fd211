// Start-up: the per-user folder and its copy rules, start-up failures, the
// hand-over to the verification library, the window's geometry.
#include <memory>
#include <new>

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <openssl/evp.h>

#include "app/application.h"
#include "app/duraruvo.h"
#include "app/proxyport.h"
#include "dialogs/exception.h"
#include "dialogs/pwdcrypt.h"
#include "paths/globals.h"
#include "paths/vakipaths.h"
#include "shellfixture.h"
#include "tests/support/globalsguard.h"
#include "trevel_testing.h"
#include "verify/tv.h"

namespace {

const char* const installedFiles[] = {"vaki.ini", "atr.ini", "caCertsList", "guida.pdf",
                                      "LicenzaVaKi.pdf"};
const char aboutTitle[] = "* VaKi Util *";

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
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QApplication::activeModalWidget() == nullptr && shownMainWindow() != nullptr)
            shownMainWindow()->close();
    });
    closer.start();
    return runMainWindow();
}

// What appears on the screen, in order: "main" for the main window, the
// title of each message box or input dialog.
class ShownWindows : public QObject
{
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    ShownWindows(const ShownWindows&) = delete;
    ShownWindows& operator=(const ShownWindows&) = delete;

    QStringList order;

    bool mainWindowShown() const { return order.contains("main"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (qobject_cast<duraruvo*>(watched) != nullptr)
            order << "main";
        else if (qobject_cast<QMessageBox*>(watched) != nullptr ||
                 qobject_cast<QInputDialog*>(watched) != nullptr)
            order << static_cast<QWidget*>(watched)->windowTitle();
        return false;
    }
};

// Runs `action` when the About box opens, before anyone can answer it.
template <typename Action> class OnAboutBox : public QObject
{
public:
    explicit OnAboutBox(Action run) : run(run) { qApp->installEventFilter(this); }
    ~OnAboutBox() override { qApp->removeEventFilter(this); }
    OnAboutBox(const OnAboutBox&) = delete;
    OnAboutBox& operator=(const OnAboutBox&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() == QEvent::Show && box != nullptr && box->windowTitle() == aboutTitle)
            run();
        return false;
    }

private:
    Action run;
};

// Throws a foreign exception (as an allocation failure would) from the first
// step of the main window's construction.
class FailingConstruction : public QObject
{
public:
    FailingConstruction() { qApp->installEventFilter(this); }
    ~FailingConstruction() override { qApp->removeEventFilter(this); }
    FailingConstruction(const FailingConstruction&) = delete;
    FailingConstruction& operator=(const FailingConstruction&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowTitleChange && qobject_cast<duraruvo*>(watched))
            throw std::bad_alloc();
        return false;
    }
};

// Puts the stand-in verification library, whose state outlives each start,
// into a state no start-up leaves behind, so that a test sees only what its
// own start-up handed over.
void primeLibrary(ShellFixture const& fixture)
{
    QByteArray folder = QFile::encodeName(fixture.dataDir());
    QVERIFY(tvInit_2(folder.data(), nullptr, 2) != 0);
    QByteArray host("stale.invalid");
    QByteArray user("stale");
    QByteArray password("stale");
    tvSetHTTPProxy(host.data(), 1, user.data(), password.data());
    tvSetSOCKSProxy(host.data(), 1, user.data(), password.data());
}

bool isPrimed(TrevelProxySetting const& proxy)
{
    return proxy.host == "stale.invalid" && proxy.port == 1;
}

// The stored form of any bytes under the fixture's key material, made
// without the program's encoder (which takes ASCII text only).
QByteArray storedForm(QByteArray plain)
{
    const QByteArray key = QByteArray::fromHex("0123456789abcdef"
                                               "fedcba9876543210"
                                               "89abcdef01234567");
    const QByteArray iv = QByteArray::fromHex("1122334455667788");
    plain.append(QByteArray((8 - plain.size() % 8) % 8, '\0'));
    QByteArray cipher(plain.size(), '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    int length = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipher.data()), &length,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) != 1)
        return {};
    return cipher.toHex();
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void freshHomeGetsPrivateFolder();
    void firstStartOpensWithAboutBox();
    void copyRules_data();
    void copyRules();
    void secondStartCopiesNothing();
    void administratorsListComesFirst_data();
    void administratorsListComesFirst();
    void settingsStayPrivate_data();
    void settingsStayPrivate();
    void settingsSeededOnceInstalled();
    void folderCannotBeCreated_data();
    void folderCannotBeCreated();
    void globalsSetInStartupOrder_data();
    void globalsSetInStartupOrder();
    void verificationLibraryFails();
    void foreignExceptionStopsStartup();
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

    duraruvo window;

    QCOMPARE(modeOf(fixture.userFolder()), 0700);
    for (const char* name : installedFiles)
        QCOMPARE(readFile(fixture.userFile(name)), readFile(fixture.systemFile(name)));
    QCOMPARE(modeOf(fixture.userFile("vaki.ini")), 0600);
}

// As installed, vaki.ini names no reader: a new user meets the About box
// first, then the reader check (which asks only when PC/SC offers readers),
// and only then the main window. A second start goes straight to the window.
void StartupTest::firstStartOpensWithAboutBox()
{
    ShellFixture fixture;
    writeFile(fixture.systemFile("vaki.ini"), "[Settings]\nreader=\nnameProxy=\n\n[Windows]\n");
    ShownWindows shown;

    QCOMPARE(startAndClose(), 0);

    QVERIFY(!fixture.boxes.boxes().isEmpty());
    const RecordedBox about = fixture.boxes.boxes().first();
    QCOMPARE(about.title, QString(aboutTitle));
    QVERIFY(about.text.contains("VERSIONE 4.2.8"));
    QString expectedReader = "Marvok";
    if (fixture.boxes.boxes().size() == 2) {
        const RecordedBox question = fixture.boxes.boxes().at(1);
        QCOMPARE(question.kind, QString("QInputDialog"));
        QCOMPARE(question.title, QString("Lettore SmartCard"));
        QCOMPARE(question.items.last(), QString("Marvok"));
        expectedReader = question.items.first();
        QCOMPARE(shown.order, QStringList({aboutTitle, "Lettore SmartCard", "main"}));
    } else {
        QCOMPARE(fixture.boxes.boxes().size(), 1);
        QCOMPARE(shown.order, QStringList({aboutTitle, "main"}));
    }
    QSettings settings(fixture.userFile("vaki.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value("Settings/reader").toString(), expectedReader);
    QCOMPARE(settings.value("Windows/duraruvo_pos").toPoint(), QPoint(200, 200));
    QCOMPARE(settings.value("Windows/duraruvo_size").toSize(), QSize(1050, 300));

    fixture.boxes.clear();
    shown.order.clear();
    QCOMPARE(startAndClose(), 0);
    QVERIFY(fixture.boxes.boxes().isEmpty());
    QCOMPARE(shown.order, QStringList({"main"}));
}

void StartupTest::copyRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("userCopyExists");
    QTest::addColumn<int>("userAgeDays"); // user copy's age; the installed files are 10 days old
    QTest::addColumn<bool>("systemFileExists");
    QTest::addColumn<bool>("expectSystemContent");

    QTest::newRow("newer installed atr.ini replaces the copy")
        << "atr.ini" << true << 20 << true << true;
    QTest::newRow("atr.ini edited by the user stays") << "atr.ini" << true << 1 << true << false;
    QTest::newRow("copy as old as the installed file stays")
        << "caCertsList" << true << 10 << true << false;
    QTest::newRow("deleted guide comes back") << "guida.pdf" << false << 0 << true << true;
    QTest::newRow("newer installed licence replaces the copy")
        << "LicenzaVaKi.pdf" << true << 30 << true << true;
    QTest::newRow("existing vaki.ini is never replaced")
        << "vaki.ini" << true << 30 << true << false;
    QTest::newRow("nothing installed, copy stays") << "atr.ini" << true << 30 << false << false;
    QTest::newRow("neither atr.ini: none made") << "atr.ini" << false << 0 << false << false;
    QTest::newRow("neither caCertsList: none made")
        << "caCertsList" << false << 0 << false << false;
    QTest::newRow("neither guide: none made") << "guida.pdf" << false << 0 << false << false;
    QTest::newRow("neither licence: none made")
        << "LicenzaVaKi.pdf" << false << 0 << false << false;
}

void StartupTest::copyRules()
{
    QFETCH(QString, name);
    QFETCH(bool, userCopyExists);
    QFETCH(int, userAgeDays);
    QFETCH(bool, systemFileExists);
    QFETCH(bool, expectSystemContent);

    ShellFixture fixture;
    const QByteArray userContent = "[Settings]\nreader=Marvok\n; the user's own " + name.toUtf8();
    if (userCopyExists) {
        fixture.writeUserFile(name, userContent);
        setModified(fixture.userFile(name), QDateTime::currentDateTime().addDays(-userAgeDays));
        // Both at the same age down to the second.
        if (userAgeDays == 10)
            setModified(fixture.userFile(name), QFileInfo(fixture.systemFile(name)).lastModified());
    }
    if (!systemFileExists)
        QVERIFY(QFile::remove(fixture.systemFile(name)));

    duraruvo window;

    QCOMPARE(QFile::exists(fixture.userFile(name)), userCopyExists || systemFileExists);
    if (!QFile::exists(fixture.userFile(name)))
        return;
    const QByteArray expected =
        expectSystemContent ? readFile(fixture.systemFile(name)) : userContent;
    QCOMPARE(readFile(fixture.userFile(name)), expected);
}

// An administrator's imported caCertsList stands in for the shipped one in
// the refresh, with the same age rule; a package upgrade that ships a newer
// list changes nothing while the administrator's is there.
void StartupTest::administratorsListComesFirst_data()
{
    QTest::addColumn<int>("adminAgeDays"); // -1: none; the shipped list is 10 days old
    QTest::addColumn<int>("userAgeDays");  // -1: no copy yet
    QTest::addColumn<QString>("expected"); // "admin", "system" or "user"

    QTest::newRow("first start takes the administrator's") << 20 << -1 << "admin";
    QTest::newRow("administrator's newer than the copy replaces it") << 5 << 8 << "admin";
    // The shipped list (10 days) is newer than both, as after an upgrade.
    QTest::newRow("copy newer than the administrator's stays") << 20 << 15 << "user";
    QTest::newRow("no administrator's list: the shipped one") << -1 << -1 << "system";
}

void StartupTest::administratorsListComesFirst()
{
    QFETCH(int, adminAgeDays);
    QFETCH(int, userAgeDays);
    QFETCH(QString, expected);

    ShellFixture fixture;
    const QDateTime now = QDateTime::currentDateTime();
    if (adminAgeDays >= 0) {
        QVERIFY(QDir().mkpath(fixture.adminDir()));
        writeFile(fixture.adminFile("caCertsList"), "administrator's caCertsList\n");
        setModified(fixture.adminFile("caCertsList"), now.addDays(-adminAgeDays));
    }
    if (userAgeDays >= 0) {
        fixture.writeUserFile("caCertsList", "user's caCertsList\n");
        setModified(fixture.userFile("caCertsList"), now.addDays(-userAgeDays));
    }

    duraruvo window;

    const QMap<QString, QByteArray> contents = {
        {"admin", "administrator's caCertsList\n"},
        {"system", readFile(fixture.systemFile("caCertsList"))},
        {"user", "user's caCertsList\n"}};
    QCOMPARE(readFile(fixture.userFile("caCertsList")), contents.value(expected));
    // The other files still come from the data folder.
    QCOMPARE(readFile(fixture.userFile("atr.ini")), readFile(fixture.systemFile("atr.ini")));
}

// The copies a first start made are not older than the installation's
// files, so an unchanged installation copies nothing at the next start.
void StartupTest::secondStartCopiesNothing()
{
    ShellFixture fixture;
    {
        duraruvo first;
    }

    for (const char* name : installedFiles) {
        const QString copy = fixture.userFile(name);
        const QDateTime copied = QFileInfo(copy).lastModified();
        QVERIFY(copied >= QFileInfo(fixture.systemFile(name)).lastModified());
        writeFile(copy, "[Settings]\nreader=Marvok\n; left by the first start\n");
        setModified(copy, copied);
    }

    {
        duraruvo second;
    }

    for (const char* name : installedFiles)
        QCOMPARE(readFile(fixture.userFile(name)),
                 QByteArray("[Settings]\nreader=Marvok\n; left by the first start\n"));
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
        QFile::setPermissions(fixture.userFile("vaki.ini"), QFileDevice::Permissions(0x6644));
        QFile::setPermissions(fixture.userFile("kvcrypto.log"), QFileDevice::Permissions(0x6644));
        QCOMPARE(modeOf(fixture.userFile("vaki.ini")), 0644);
    }
    if (!systemSettingsExist)
        QVERIFY(QFile::remove(fixture.systemFile("vaki.ini")));

    QCOMPARE(startAndClose(), 0);

    QCOMPARE(modeOf(fixture.userFile("vaki.ini")), 0600);
    if (userSettingsExist) {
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

// Without an installed vaki.ini the user's folder gets an empty, private
// one; it does not keep the installation's copy out when that turns up.
void StartupTest::settingsSeededOnceInstalled()
{
    ShellFixture fixture;
    duraruvo window;
    const QString folder = fixture.home.path() + "/other";
    const QString userIni = folder + "/vaki.ini";
    const QString installed = fixture.systemFile("vaki.ini");
    const QString away = installed + ".away";
    QVERIFY(QFile::rename(installed, away));

    window.updateVakiDir(folder);
    QVERIFY(QFile::exists(userIni));
    QCOMPARE(QFileInfo(userIni).size(), 0);
    QCOMPARE(modeOf(userIni), 0600);

    QVERIFY(QFile::rename(away, installed));
    window.updateVakiDir(folder);
    QCOMPARE(readFile(userIni), readFile(installed));
    QCOMPARE(modeOf(userIni), 0600);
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
    if (homeMissing)
        qputenv("HOME", QFile::encodeName(otherHome.path() + "/gone/away"));
    else
        writeFile(fixture.userFolder(), "not a folder");
    ShownWindows shown;

    const int result = runMainWindow();
    qputenv("HOME", savedHome);

    QCOMPARE(result, -1); // the program's exit status 255
    QCOMPARE(fixture.boxes.boxes().size(), 1);
    const RecordedBox box = fixture.boxes.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Vaki Util"));
    QCOMPARE(box.text, QString("Errore nell'accesso a un file temporaneo"));
    QCOMPARE(box.buttons.size(), 1);
    QVERIFY(!shown.mainWindowShown());
}

// The process-wide paths are what the windows and dialogs of code handed
// no value fall back on: the folder is named before it is made, the two files
// only once it exists, so a start-up that cannot make it leaves them unset.
void StartupTest::globalsSetInStartupOrder_data()
{
    QTest::addColumn<bool>("folderRefused");

    QTest::newRow("started") << false;
    QTest::newRow("folder cannot be created") << true;
}

void StartupTest::globalsSetInStartupOrder()
{
    QFETCH(bool, folderRefused);

    ShellFixture fixture;
    if (folderRefused)
        writeFile(fixture.userFolder(), "not a folder");
    const GlobalsGuard restoreGlobals;
    DuRaRuvoFolder = duraRuvoINI = ATRini = QStringLiteral("stale");

    bool started = true;
    try {
        duraruvo window;
    } catch (const Exception&) {
        started = false;
    }

    QCOMPARE(started, !folderRefused);
    QCOMPARE(DuRaRuvoFolder, fixture.userFolder());
    const QString unset = QStringLiteral("stale");
    QCOMPARE(duraRuvoINI, folderRefused ? unset : fixture.userFile("vaki.ini"));
    QCOMPARE(ATRini, folderRefused ? unset : fixture.userFile("atr.ini"));
    if (!folderRefused) {
        const VakiPaths paths = VakiPaths::fromGlobals();
        QCOMPARE(paths.settingsFile(), fixture.userFile("vaki.ini"));
        QCOMPARE(paths.atrTable(), fixture.userFile("atr.ini"));
        QCOMPARE(paths.installedFile("guida.pdf"), fixture.systemFile("guida.pdf"));
    }
}

// The folder is taken away while the start-up waits on the About box (as
// another program could do); the library then refuses it, and the start-up
// ends with its box without ever showing the window.
void StartupTest::verificationLibraryFails()
{
    ShellFixture fixture;
    fixture.writeUserFile("vaki.ini", "[Settings]\nreader=\n");
    const QString folder = fixture.userFolder();
    auto replaceFolder = [folder] {
        QDir(folder).removeRecursively();
        writeFile(folder, "not a folder any more");
    };
    OnAboutBox<decltype(replaceFolder)> takeAway(replaceFolder);
    ShownWindows shown;

    QCOMPARE(runMainWindow(), -1);

    QVERIFY(fixture.boxes.boxes().size() >= 2);
    QCOMPARE(fixture.boxes.boxes().first().title, QString(aboutTitle));
    const RecordedBox failure = fixture.boxes.boxes().last();
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QCOMPARE(failure.title, QString("Vaki Util"));
    QCOMPARE(failure.text, QString("Errore nell'inizializzazione della libreria di verifica"));
    QCOMPARE(failure.buttons.size(), 1);
    QVERIFY(!shown.mainWindowShown());
    QCOMPARE(QString::fromStdString(trevelFolder()), folder);
}

void StartupTest::foreignExceptionStopsStartup()
{
    ShellFixture fixture;
    ShownWindows shown;
    int result = 0;
    {
        FailingConstruction failing;
        result = runMainWindow();
    }

    QCOMPARE(result, -1);
    QCOMPARE(fixture.boxes.boxes().size(), 1);
    const RecordedBox box = fixture.boxes.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Vaki Util"));
    QCOMPARE(box.text, QString("Errore generico nell'esecuzione dell'applicazione"));
    QCOMPARE(box.buttons.size(), 1);
    QVERIFY(!shown.mainWindowShown());
}

void StartupTest::longFolderReachesLibraryWhole()
{
    ShellFixture fixture;
    primeLibrary(fixture);
    const QString deepHome = fixture.home.path() + "/" + QString(140, 'h');
    QVERIFY(QDir().mkpath(deepHome));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(deepHome));
    const QString folder = deepHome + "/.vaki";
    QVERIFY(QFile::encodeName(folder).size() > 127);

    const int result = startAndClose();
    qputenv("HOME", savedHome);
    QCOMPARE(result, 0);

    QCOMPARE(QString::fromStdString(trevelFolder()), folder);
}

// Host and user reach the library as UTF-8; the password as the bytes it
// decodes to, even one that the program's own encoder would not write.
void StartupTest::proxiesReachLibrary()
{
    ShellFixture fixture;
    primeLibrary(fixture);
    QString httpPassword;
    QCOMPARE(cryptPwd("s3greto!", httpPassword), 0);
    const QByteArray ldapPassword = storedForm("citt\xe0 1");
    QVERIFY(!ldapPassword.isEmpty());
    fixture.writeUserFile("vaki.ini", "[Settings]\nreader=Marvok\n"
                                      "nameProxy=proxy.example.it\nportProxy=0x1F90\n"
                                      "userProxy=mario\npwdProxy=" +
                                          httpPassword.toLatin1() +
                                          "\n"
                                          "nameProxyLDAP=ldap.example.it\nportProxyLDAP=1080\n"
                                          "userProxyLDAP=Niccol\xc3\xb2\npwdProxyLDAP=" +
                                          ldapPassword + "\n");

    QCOMPARE(startAndClose(), 0);

    const TrevelProxySetting http = trevelHTTPProxy();
    const TrevelProxySetting socks = trevelSOCKSProxy();
    QCOMPARE(QByteArray::fromStdString(http.host), QByteArray("proxy.example.it"));
    QCOMPARE(http.port, 8080);
    QCOMPARE(QByteArray::fromStdString(http.user), QByteArray("mario"));
    QCOMPARE(QByteArray::fromStdString(http.password), QByteArray("s3greto!"));
    QCOMPARE(QByteArray::fromStdString(socks.host), QByteArray("ldap.example.it"));
    QCOMPARE(socks.port, 1080);
    QCOMPARE(QByteArray::fromStdString(socks.user), QByteArray("Niccol\xc3\xb2"));
    QCOMPARE(QByteArray::fromStdString(socks.password), QByteArray("citt\xe0 1"));
}

void StartupTest::emptyProxiesStillReachLibrary()
{
    ShellFixture fixture;
    primeLibrary(fixture);
    QCOMPARE(startAndClose(), 0);

    for (const TrevelProxySetting& proxy : {trevelHTTPProxy(), trevelSOCKSProxy()}) {
        QVERIFY(proxy.set);
        QVERIFY(proxy.host.empty());
        QCOMPARE(proxy.port, 0);
        QVERIFY(proxy.user.empty());
        QVERIFY(proxy.password.empty());
    }
}

void StartupTest::undecodablePasswordStopsStartup_data()
{
    QTest::addColumn<QByteArray>("settings");

    QTest::newRow("HTTP password") << QByteArray("[Settings]\nreader=Marvok\npwdProxy=xyz\n");
    QTest::newRow("LDAP password") << QByteArray("[Settings]\nreader=Marvok\npwdProxyLDAP=xyz\n");
}

// Nothing reaches the library and the window never shows: the user learns
// of the stored password before anything runs with a wrong one.
void StartupTest::undecodablePasswordStopsStartup()
{
    QFETCH(QByteArray, settings);

    ShellFixture fixture;
    primeLibrary(fixture);
    fixture.writeUserFile("vaki.ini", settings);
    ShownWindows shown;

    QCOMPARE(runMainWindow(), -1);
    QCOMPARE(fixture.boxes.boxes().size(), 1);
    const RecordedBox box = fixture.boxes.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Vaki Util"));
    QCOMPARE(box.text, QString("Errore nell'operazione di cifratura/decifratura della password"));
    QCOMPARE(box.buttons.size(), 1);
    QVERIFY(!shown.mainWindowShown());
    QVERIFY(isPrimed(trevelHTTPProxy()));
    QVERIFY(isPrimed(trevelSOCKSProxy()));
}

void StartupTest::proxyPortText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<long>("port");

    QTest::newRow("empty") << "" << 0L;
    QTest::newRow("decimal") << "8080" << 8080L;
    QTest::newRow("hexadecimal") << "0x1F90" << 8080L;
    QTest::newRow("hexadecimal, capital X") << "0X1f90" << 8080L;
    QTest::newRow("octal") << "017620" << 8080L;
    QTest::newRow("zero") << "0" << 0L;
    QTest::newRow("blanks around") << " 3128 " << 3128L;
    QTest::newRow("letters") << "abc" << 0L;
    QTest::newRow("trailing letter") << "80a" << 0L;
    QTest::newRow("not an octal digit") << "08" << 0L;
    QTest::newRow("prefix alone") << "0x" << 0L;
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
    ShellFixture fixture;
    {
        duraruvo window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(820, 410);
        window.move(260, 170);
        QVERIFY(window.close());
    }
    {
        duraruvo window;
        QCOMPARE(window.size(), QSize(820, 410));
        QCOMPARE(window.pos(), QPoint(260, 170));
    }

    // Without the settings file the defaults apply again.
    QVERIFY(QFile::remove(fixture.userFile("vaki.ini")));
    duraruvo window;
    QCOMPARE(window.pos(), QPoint(200, 200));
    QCOMPARE(window.size(), QSize(1050, 300));
}

int runStartupTest(int argc, char** argv)
{
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
