// The signature device as VaKi Util finds it: the reader stored by the
// program (or given with --reader), "Marvok" for the maker's token, any other
// reader by the ATR of its card in atr.ini.
#pragma once

#include <optional>
#include <string>

#include "cardlib/device/outcome.h"
#include "cardlib/device/session.h"

namespace vakifirma {

// The per-user folder ~/.vaki, and the installation's data folder.
std::string userFolder();
std::string dataFolder();

// The reader to use: `requested` when given, else the one stored in
// ~/.vaki/vaki.ini; empty when there is none.
std::string chosenReader(const std::optional<std::string>& requested);

// One session on the device, closed (kvFinalize) when the object goes,
// whether the open succeeded or left a module loaded behind it.
class DeviceSession
{
public:
    // Opens a read-write session on the reader's device; the Italian reason
    // on failure, empty on success.
    std::string open(const std::string& reader);

private:
    kv::device::Session session;
};

// The card library's description of a failed call's error, with its number.
std::string libraryError(const kv::device::Outcome& failed);

} // namespace vakifirma
