// The owner of the library's one device session: whoever opened the device
// holds a Session, and the library is closed (kvFinalize) when the Session
// goes, on every way out, unless that way out is written as one that must not
// close it.
#pragma once

#include <QByteArray>

namespace kv::device {

class Session
{
public:
    Session() = default;
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The moved-from Session owes nothing.
    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;

    // kvOpenSessionLite on the token's module and slot; armed when it opens.
    // A failure leaves the Session as it was (the module may stay loaded:
    // arm() where the caller closes the library on that way out too).
    bool openToken();
    // kvOpenSessionFromATRLite for `reader` with the ATR table `atrTable`;
    // armed when it opens, as openToken() otherwise.
    bool openCard(const QByteArray& reader, const QString& atrTable);

    // The library owes a kvFinalize from here on, open or not: for the ways
    // out that close it whatever the open gave.
    void arm() { owes = true; }
    // This way out leaves the library as it is.
    void disarm() { owes = false; }
    // kvFinalize now if armed, for the steps that close the library before
    // their box; the Session owes nothing afterwards.
    void close();

    bool armed() const { return owes; }

private:
    bool owes = false;
};

} // namespace kv::device
