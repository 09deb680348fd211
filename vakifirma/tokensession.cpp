/*
 * Works out the folders and the reader to use, and opens the device session through the card
 * library's openDeviceOnce. That call reports how the attempt ended together with its outcome, and
 * open turns the pair into Italian text, or into an empty string on success. Error details travel
 * in the Outcome value, so the messages don't depend on a later query to the library.
 */
#include "tokensession.h"

#include <cstdio>

#include <QDir>
#include <QFile>

#include "cardlib/device/location.h"
#include "cardlib/device/opening.h"
#include "cardlib/kverrors.h"

namespace vakifirma {
namespace {

QString decoded(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string atrTable()
{
    // The user's folder and the installation's are both passed, and the table's path is turned to
    // native form because it is also shown in the message for an unknown card.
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
    // A reader given by the caller wins even when its text is empty; the stored one is read only
    // when none was given.
    if (requested)
        return *requested;
    const QString ini = decoded(userFolder()) + "/vaki.ini";
    return kv::device::storedReaderBytes(ini).toStdString();
}

std::string DeviceSession::open(const std::string& reader)
{
    using kv::device::Opened;
    const std::string table = atrTable();
    const kv::device::Opening opening = kv::device::openDeviceOnce(reader, table, session);
    switch (opening.how) {
    case Opened::Token:
    case Opened::Card:
        return {};
    case Opened::TokenFailed:
        return std::string("Impossibile aprire il dispositivo ") + kv::device::kTokenReader + ": " +
               libraryError(opening.outcome);
    case Opened::NoCard:
        // Both cases arrive as NoCard: the result code separates a card whose ATR is not in the
        // table from an empty reader.
        if (opening.outcome.rv == KVERR_ATR_NOT_FOUND)
            return "La carta nel lettore \"" + reader +
                   "\" non è un dispositivo di firma riconosciuto (ATR non presente in " + table +
                   ")";
        return "Nessuna carta nel lettore \"" + reader + "\"";
    case Opened::CardFailed:
        break;
    }
    // Only a failed card open gets this far. A result of 0 means no library error to describe, so
    // the message names the module and the reader instead.
    if (opening.outcome.rv == 0)
        return "Il modulo " + opening.module + " non ha uno slot per il lettore \"" + reader + "\"";
    return "Impossibile aprire il dispositivo nel lettore \"" + reader +
           "\": " + libraryError(opening.outcome);
}

std::string libraryError(const kv::device::Outcome& failed)
{
    char number[32];
    std::snprintf(number, sizeof number, "0x%lx", failed.rv);
    const std::string description = failed.text.toStdString();
    // Numbers outside the library's table are described by their number.
    if (description.find(number) != std::string::npos)
        return description;
    return description + " (codice " + number + ")";
}

} // namespace vakifirma
