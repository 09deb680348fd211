#include "device.h"

#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "cardlib/kvP11.h"

namespace vakifirma {
namespace {

const char kToken[] = "Marvok";
// The maker's token is always driven by its own module, on its first slot.
const char kTokenModule[] = "zezodi4voruv.so";

// The user's copy of the ATR table; the installation's when the program has
// not yet made one (it is copied at the program's first start).
std::string atrTable()
{
    const QString user = QString::fromStdString(userFolder()) + "/atr.ini";
    if (QFileInfo::exists(user))
        return QFile::encodeName(user).toStdString();
    return dataFolder() + "/atr.ini";
}

} // namespace

std::string userFolder()
{
    return QFile::encodeName(QDir::homePath() + "/.vaki").toStdString();
}

std::string dataFolder()
{
    return VAKI_DATA_DIR;
}

std::string chosenReader(const std::optional<std::string>& requested)
{
    if (requested)
        return *requested;
    const QString ini = QString::fromStdString(userFolder()) + "/vaki.ini";
    if (!QFileInfo(ini).isReadable())
        return {};
    QSettings settings(ini, QSettings::IniFormat);
    // Reader names are 8-bit text, as PC/SC gives them.
    return settings.value("Settings/reader", QString()).toString().toLatin1().toStdString();
}

DeviceSession::~DeviceSession()
{
    if (opened)
        kvFinalize();
}

std::string DeviceSession::open(const std::string& reader)
{
    if (reader == kToken) {
        opened = true; // a failed open may leave the module loaded
        if (kvOpenSessionLite(kTokenModule, 0) != 0)
            return "Impossibile aprire il dispositivo Marvok: " + libraryError();
        return {};
    }
    const std::string table = atrTable();
    std::string module;
    if (kvGetPkcs11FromATR(reader, table, module) != 0) {
        if (kvGetErrNum() == KVERR_ATR_NOT_FOUND)
            return "La carta nel lettore \"" + reader +
                   "\" non è un dispositivo di firma riconosciuto (ATR non presente in " + table +
                   ")";
        return "Nessuna carta nel lettore \"" + reader + "\"";
    }
    opened = true;
    if (kvInitialize(reader.c_str(), module.c_str(), 0) != 0) {
        if (kvGetErrNum() == 0)
            return "Il modulo " + module + " non ha uno slot per il lettore \"" + reader + "\"";
        return "Impossibile aprire il dispositivo nel lettore \"" + reader +
               "\": " + libraryError();
    }
    return {};
}

std::string libraryError()
{
    char number[32];
    std::snprintf(number, sizeof number, "0x%lx", kvGetErrNum());
    const std::string description = kvGetErrDescr();
    // Numbers outside the library's table are described by their number.
    if (description.find(number) != std::string::npos)
        return description;
    return description + " (codice " + number + ")";
}

} // namespace vakifirma
