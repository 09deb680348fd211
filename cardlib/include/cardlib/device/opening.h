// Opening the signature device of a reader: the maker's token ("Marvok") on
// its module's first slot, any other reader by its card's ATR in the ATR
// table. Each way returns what happened with the failing call's outcome, and
// leaves `session` armed (owing a kvFinalize) whenever a module may be
// loaded: after the token's open, failed or not (a failed one leaves its
// module loaded), and once a card's session is open (a card session that
// fails to open has closed the library itself). A command that must leave the
// library as a failed open left it disarms the session itself.
#pragma once

#include <functional>
#include <string>

#include <QByteArray>
#include <QString>

#include "cardlib/device/outcome.h"
#include "cardlib/device/session.h"

namespace kv::device {

enum class Opened {
    Token,       // the token's session is open
    Card,        // the card's session is open
    TokenFailed, // kvOpenSessionLite failed
    NoCard,      // no card that the ATR table knows, and no new probe wanted
    CardFailed,  // the card is known, its session did not open
};

struct Opening
{
    Opened how = Opened::NoCard;
    Outcome outcome;    // the failing call's; ok when open
    std::string module; // the card's module, once the ATR table named it

    bool open() const { return how == Opened::Token || how == Opened::Card; }
};

// Asked after each probe that found no known card: true probes again.
using RetryProbe = std::function<bool()>;

// The whole opening for the stored reader `reader`: the token, or the card
// probed (kvGetPKCS11FromATRLite) until it answers or `retry` gives up, then
// its session (kvOpenSessionFromATRLite).
Opening openDevice(const QByteArray& reader, const QString& atrTable, Session& session,
                   const RetryProbe& retry);

// The pieces of openDevice(), for a command with a step of its own between
// the probe and the session.
Opening openToken(Session& session);
Opening probeCard(const QByteArray& reader, const QString& atrTable, const RetryProbe& retry);
Opening openCard(const QByteArray& reader, const QString& atrTable, Session& session);

// For a caller that cannot ask for a new probe and tells apart why a card did
// not open: the token, or the card's module found from its ATR
// (kvGetPkcs11FromATR; NoCard when there is none) and initialised on the
// reader (kvInitialize; CardFailed, an error number 0 meaning that the module
// has no slot for the reader). The session is armed once kvInitialize ran.
Opening openDeviceOnce(const std::string& reader, const std::string& atrTable, Session& session);

} // namespace kv::device
