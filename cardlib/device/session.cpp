/*
 * Tracks in owes whether this object must call kvFinalize. A successful opening sets it, close()
 * settles it, and a move hands it over, leaving the source with nothing to close.
 */
#include "cardlib/device/session.h"

#include <utility>

#include "cardlib/device/location.h"
#include "cardlib/kvP11.h"

namespace kv::device {

Session::Session(Session&& other) noexcept : owes(std::exchange(other.owes, false)) {}

Session& Session::operator=(Session&& other) noexcept
{
    if (this != &other) {
        // Settles this object's own debt before the other's flag overwrites it.
        close();
        owes = std::exchange(other.owes, false);
    }
    return *this;
}

bool Session::openToken()
{
    if (kvOpenSessionLite(kTokenModule, kTokenSlot) != 0)
        return false;
    owes = true;
    return true;
}

bool Session::openCard(const QByteArray& reader, const QString& atrTable)
{
    // The C call takes writable buffers.
    QByteArray readerName = reader;
    QByteArray table = nativePath(atrTable);
    if (kvOpenSessionFromATRLite(readerName.data(), table.data()) != 0)
        return false;
    owes = true;
    return true;
}

void Session::close()
{
    if (!owes)
        return;
    // Cleared first, so a second close() does nothing.
    owes = false;
    kvFinalize();
}

} // namespace kv::device
