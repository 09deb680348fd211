/*
 * Works out the folders and the reader to use, then opens a session on that reader's device. The
 * open takes one of two ways: the token directly, or a card whose ATR leads through a table to the
 * PKCS#11 module that is then initialised. Failures come back as Italian text built from the card
 * library's current error number, so that number is read before any other library call.
 */
#include "device.h"

#include <cstdio>

#include <QDir>
#include <QFile>

#include "cardlib/device/location.h"
#include "cardlib/kvP11.h"

namespace vakifirma {
namespace {

QString decoded(const std::string& path)
{
    // Undoes the encodeName of userFolder, so a home folder with accented letters survives the
    // trip through std::string.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string atrTable()
{
    const QString table = kv::device::atrTable(decoded(userFolder()), decoded(dataFolder()));
    return kv::device::nativePath(table).toStdString();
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
    // The test is on the optional, not on its text: an empty reader given by the caller is
    // returned as it is, and vaki.ini is not read.
    if (requested)
        return *requested;
    const QString ini = decoded(userFolder()) + "/vaki.ini";
    return kv::device::storedReaderBytes(ini).toStdString();
}

std::string DeviceSession::open(const std::string& reader)
{
    if (kv::device::isToken(QByteArray::fromStdString(reader))) {
        if (!session.openToken()) {
            session.arm(); // a failed open may leave the module loaded
            return std::string("Impossibile aprire il dispositivo ") + kv::device::kTokenReader +
                   ": " + libraryError();
        }
        return {};
    }
    const std::string table = atrTable();
    std::string module;
    // Only an ATR missing from the table gets its own message; every other failure here is
    // reported as no card.
    if (kvGetPkcs11FromATR(reader, table, module) != 0) {
        if (kvGetErrNum() == KVERR_ATR_NOT_FOUND)
            return "La carta nel lettore \"" + reader +
                   "\" non è un dispositivo di firma riconosciuto (ATR non presente in " + table +
                   ")";
        return "Nessuna carta nel lettore \"" + reader + "\"";
    }
    session.arm(); // closed whatever kvInitialize leaves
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
    // For error 5 the number is "0x5": a description that already contains it is returned
    // unchanged, any other gets " (codice 0x5)" added.
    std::snprintf(number, sizeof number, "0x%lx", kvGetErrNum());
    const std::string description = kvGetErrDescr();
    // Numbers outside the library's table are described by their number.
    if (description.find(number) != std::string::npos)
        return description;
    return description + " (codice " + number + ")";
}

} // namespace vakifirma
