// The demo device for one test program: made by demo/setup-demo.sh in a
// temporary folder (so the user's own demo keeps its PINs), its environment
// set in this process, and its cards put into the vpcd readers: the active
// CNS card (driven by OpenSC) into the first, the new card into the second.
// The process must have started with the demo's module folder on
// LD_LIBRARY_PATH (the loader reads it only at start-up).
#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "testbed/virtualcard.h"

class DemoDevice
{
public:
    static constexpr const char* pin = "12345678";
    static constexpr const char* puk = "87654321"; // also the new card's envelope PIN

    DemoDevice();
    DemoDevice(const DemoDevice&) = delete;
    DemoDevice& operator=(const DemoDevice&) = delete;

    // Runs the set-up script (`extra`: "--reset"); false with error() set.
    bool setUp(const QStringList& extra = {});
    // Sets HOME and the module's variables as the demo launcher does, and
    // copies the demo's tables into its ~/.vaki.
    bool enter();
    // Both virtual cards inserted; false with error() set.
    bool insertCards();
    void removeCards();

    QString folder() const { return device; }
    QString home() const;
    QByteArray atrIni() const;
    QString error() const { return lastError; }
    // The ATR of the new card, which the demo's table gives to its module.
    static QByteArray newCardAtr();

private:
    QTemporaryDir work;
    QString device;
    QString lastError;
    std::optional<VirtualCard> cards[2];
};
