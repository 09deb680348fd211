// The libraries a returning user's start-up loads. libcrypto is opened at
// the first call that needs it: the start-up itself needs it only to decode
// a stored proxy password. Once the window is painted it is opened anyway,
// before the user can start a device operation. This program links no
// OpenSSL of its own, so whatever loads libcrypto here is the program's.
#include <cstring>
#include <link.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include "app/duraruvo.h"
#include "dialogs/pwdcrypt.h"
#include "tests/support/temphome.h"
#include "trevel_testing.h"

namespace {

int findLibrary(dl_phdr_info* info, size_t, void* soname)
{
    return info->dlpi_name != nullptr &&
           std::strstr(info->dlpi_name, static_cast<const char*>(soname)) != nullptr;
}

bool loaded(const char* soname)
{
    return dl_iterate_phdr(findLibrary, const_cast<char*>(soname)) != 0;
}

// Notes whether libcrypto was loaded when the first Paint event reached the
// window it watches.
class FirstPaintWatch : public QObject
{
public:
    bool painted = false;
    bool libcryptoAtFirstPaint = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            libcryptoAtFirstPaint = loaded("libcrypto.so");
        }
        return QObject::eventFilter(watched, event);
    }
};

void storeSetting(const QString& folder, const QString& key, const QString& value)
{
    QSettings settings(folder + "/vaki.ini", QSettings::IniFormat);
    settings.setValue(key, value);
}

} // namespace

class TestStartupLibraries : public QObject
{
    Q_OBJECT

private slots:
    void libcryptoOnlyAfterTheFirstPaint();
};

void TestStartupLibraries::libcryptoOnlyAfterTheFirstPaint()
{
    QVERIFY2(!loaded("libcrypto.so"), "libcrypto is linked, not opened at its first call");

    TempHome home;
    QVERIFY(QDir().mkpath(home.vakiFolder()));
    storeSetting(home.vakiFolder(), "Settings/reader", "Marvok");
    storeSetting(home.vakiFolder(), "Settings/nameProxy", "proxy.example");
    {
        duraruvo window;
        QVERIFY2(!loaded("libcrypto.so"),
                 "the start-up loaded libcrypto without a password stored");
        FirstPaintWatch watch;
        window.installEventFilter(&watch);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(watch.painted);
        QVERIFY2(!watch.libcryptoAtFirstPaint, "libcrypto was loaded before the first paint");
        // Opened right after, so that no device operation waits for it.
        QTRY_VERIFY(loaded("libcrypto.so"));
        // libcurl (and the libraries it brings) only at the first
        // revocation request, which the start-up never makes.
        QVERIFY2(!loaded("libcurl"), "the start-up loaded libcurl");
    }
    QCOMPARE(trevelHTTPProxy().host, std::string("proxy.example"));

    // A stored password reaches the library decoded.
    QString stored;
    QCOMPARE(cryptPwd("segreta", stored), 0);
    storeSetting(home.vakiFolder(), "Settings/pwdProxy", stored);
    duraruvo window;
    QCOMPARE(trevelHTTPProxy().password, std::string("segreta"));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestStartupLibraries test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startuplibraries.moc"
