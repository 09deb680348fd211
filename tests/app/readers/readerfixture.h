// One start of the main window in a fresh HOME, for the reader choice tests:
// a temporary data folder with the shipped files, a temporary HOME, and the
// stored reader read back from ~/.vaki/vaki.ini.
#pragma once

#include <memory>

#include <QString>
#include <QTemporaryDir>

#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

class duraruvo;

extern QString vakiTestDataDir;

class ReaderFixture
{
public:
    ReaderFixture();
    ~ReaderFixture();

    const TempHome& home() const { return tempHome; }
    QString settingsPath() const { return tempHome.vakiFolder() + "/vaki.ini"; }
    // Writes Settings/reader into ~/.vaki/vaki.ini, as an earlier start did.
    void storeReader(const QString& name) const;
    // Settings/reader of ~/.vaki/vaki.ini; null when the key is absent.
    QString storedReader() const;

    // Builds the main window, whose start-up runs the reader check; the
    // recorder answers its boxes. A start-up failure after the check (the
    // verification library, the stored proxies) is not this test's concern
    // and leaves a null window.
    std::unique_ptr<duraruvo> startWindow();
    // Runs the menu command "Scelta Lettore" of a started window.
    static void chooseReaderFromMenu(duraruvo& window);

    MessageBoxRecorder recorder;

private:
    QTemporaryDir dataDir;
    TempHome tempHome;
};
