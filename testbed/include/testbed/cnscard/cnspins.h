// The virtual CNS card's PINs and PUKs with their tries left, kept in a state
// file of their own that every change rewrites whole (write and rename), so
// that a card pulled out and put back, or a new emulator process, finds them
// as they were. The file holds lines "name=value":
//
//   cns0.pin=12345678     the PIN of the authentication key
//   cns0.pin.tries=3      its tries left (missing: the maximum)
//   cns0.pin.max=3        its tries after a right PIN or an unblock (default 3)
//   cns0.puk=87654321     its PUK, with cns0.puk.tries and cns0.puk.max (default 10)
//   cns1.pin=...          the same for the signature key, when the card has one
//
// Lines starting with '#' are comments.
#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QString>

#include "apdu.h"

namespace cns {

class PinStore
{
public:
    // The secrets a PIN command names (reference without the 0x80 bit).
    enum Reference : quint8 {
        Cns0Pin = 0x10,
        Cns0Puk = 0x11,
        Cns1Pin = 0x1A,
        Cns1Puk = 0x1B,
    };

    // Reads `file`; nothing, and `error`, when it cannot be read or lacks the
    // CNS0 PIN and PUK.
    static std::optional<PinStore> load(const QString& file, QString* error);

    bool has(quint8 reference) const;
    bool isVerified(quint8 reference) const;
    // Forgets every verification, as a power cycle does.
    void forgetVerified();

    // Each answers with the card's status word: 9000, 63Cx (wrong, x tries
    // left), 6983 (blocked), 6A80 (a new PIN of the wrong form), 6A88 (no such
    // secret), 6581 (the state file cannot be written).
    quint16 status(quint8 reference) const; // VERIFY without data
    quint16 verify(quint8 reference, const QByteArray& value);
    quint16 change(quint8 reference, const QByteArray& oldValue, const QByteArray& newValue);
    // RESET RETRY COUNTER of the PIN `reference` with its PUK; an empty
    // `newPin` keeps the PIN and only restores its tries.
    quint16 unblock(quint8 reference, const QByteArray& puk, const QByteArray& newPin);

private:
    struct Secret
    {
        QByteArray value;
        int tries = 0;
        int maxTries = 0;
        bool verified = false;
    };

    quint16 check(Secret& secret, const QByteArray& value);
    bool save() const;

    QString path;
    std::map<quint8, Secret> secrets;
};

} // namespace cns
