/*
 * Points the window's data folder at a temporary copy through the global vakiTestDataDir, and
 * reads and writes the stored reader in the temporary HOME. The global is shared, so fixtures must
 * not overlap.
 */
#include "readerfixture.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSettings>
#include <QTest>

#include "app/duraruvo.h"
#include "dialogs/exception.h"

ReaderFixture::ReaderFixture()
{
    for (const char* file : {"vaki.ini", "atr.ini", "caCertsList", "pwdkey.ini"})
        QFile::copy(QString(VAKI_SOURCE_DIR "/data/") + file, dataDir.filePath(file));
    vakiTestDataDir = dataDir.path();
}

ReaderFixture::~ReaderFixture()
{
    vakiTestDataDir.clear();
}

void ReaderFixture::storeReader(const QString& name) const
{
    QDir().mkpath(tempHome.vakiFolder());
    // The destructor of this local object writes the file, so a window started afterwards reads
    // the new value.
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue("Settings/reader", name);
}

QString ReaderFixture::storedReader() const
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    return settings.value("Settings/reader").toString();
}

std::unique_ptr<duraruvo> ReaderFixture::startWindow()
{
    try {
        return std::make_unique<duraruvo>();
    } catch (const Exception&) {
        return nullptr;
    }
}

void ReaderFixture::chooseReaderFromMenu(duraruvo& window)
{
    // The direct call returns after the slot has run, so answers must be queued in the recorder
    // beforehand.
    QVERIFY(QMetaObject::invokeMethod(&window, "lettoreSmartCard", Qt::DirectConnection));
}
