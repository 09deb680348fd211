/*
 * Runs the demo's set-up program into a temporary folder, moves this process into the environment
 * it wrote and puts two virtual cards into the readers. The order is setUp, enter, insertCards,
 * since enter reads the env file and insertCards opens the card folder under the device folder
 * given to setUp. A step that fails returns false and leaves the reason in lastError.
 */
#include "tests/demo/demodevice.h"

#include "testbed/cnscard/cnscard.h"

#include <QFile>
#include <QMap>
#include <QProcess>

namespace {

// The environment lines the set-up writes, NAME=value.
QMap<QByteArray, QByteArray> readEnv(const QString& path)
{
    QMap<QByteArray, QByteArray> values;
    QFile file(path);
    // Only the first '=' splits, so A=b=c stores b=c under A; lines without a name are dropped. An
    // unreadable file gives an empty map, which enter reports as a missing name.
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const int equals = line.indexOf('='); equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1));
    return values;
}

// Replaces `to` with a fresh copy: newer than the installation's file, so
// the program keeps it, as the demo launcher does.
bool copyFresh(const QString& from, const QString& to)
{
    // QFile::copy refuses an existing target.
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

// work has to be declared before device, as members are initialised in that order.
DemoDevice::DemoDevice() : device(work.filePath("device")) {}

QByteArray DemoDevice::newCardAtr()
{
    return QByteArray::fromHex("3bff1800ff8131fe55006b02090303010101434e531031809d");
}

QString DemoDevice::home() const
{
    return device + "/home";
}

QByteArray DemoDevice::atrIni() const
{
    return QFile::encodeName(home() + "/.vaki/atr.ini");
}

bool DemoDevice::setUp(const QStringList& extra)
{
    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(VAKI_DEMO_SETUP, QStringList{device, VAKI_DEMO_MODULES} + extra);
    const bool finished = setup.waitForFinished(120000);
    // Holds the set-up's output after a success too, so the return value decides, not this text.
    lastError = QString::fromLocal8Bit(setup.readAll());
    return finished && setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0;
}

bool DemoDevice::enter()
{
    const QMap<QByteArray, QByteArray> env = readEnv(device + "/env");
    for (const char* name : {"HOME", "SOFTHSM2_CONF", "VAKI_P11SHIM_CONF", "LD_LIBRARY_PATH"}) {
        if (env.value(name).isEmpty()) {
            lastError = QString("the set-up wrote no %1").arg(name);
            return false;
        }
    }
    // The module is found by its bare name only through the library path
    // the process started with; the set-up must name that same folder.
    if (env.value("LD_LIBRARY_PATH") != qgetenv("LD_LIBRARY_PATH")) {
        lastError = "started without the demo's module folder on LD_LIBRARY_PATH";
        return false;
    }
    // Changed only after the checks above, so a refused environment leaves the process as it was.
    qputenv("HOME", env.value("HOME"));
    qputenv("SOFTHSM2_CONF", env.value("SOFTHSM2_CONF"));
    qputenv("VAKI_P11SHIM_CONF", env.value("VAKI_P11SHIM_CONF"));
    for (const char* name : {"atr.ini", "caCertsList"}) {
        if (!copyFresh(device + "/" + name, home() + "/.vaki/" + name)) {
            lastError = QString("cannot copy %1 into the demo's home").arg(name);
            return false;
        }
    }
    return true;
}

bool DemoDevice::insertCards()
{
    auto active = cns::CnsCard::open(device + "/card", &lastError);
    if (!active)
        return false;
    const QByteArray activeAtr = cns::CnsCard::atr(active->rsaBits());
    cards[0].emplace(activeAtr, 0, std::move(active));
    // This card is given only an ATR, with no CNS card behind it.
    cards[1].emplace(newCardAtr(), 1);
    for (auto& card : cards) {
        if (!card->insert()) {
            lastError = card->error();
            return false;
        }
    }
    return true;
}

void DemoDevice::removeCards()
{
    // Resetting an empty slot does nothing, so this also works after insertCards has failed
    // halfway.
    for (auto& card : cards)
        card.reset();
}
