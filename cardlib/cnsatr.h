// What an ATR says of an Italian CNS card in the shape OpenSC's CNS driver
// takes. Internal to cardlib.
#pragma once

#include <QByteArray>

namespace kv::cns {

// The historical bytes of an ATR (ISO 7816-3: T0 gives their count and which
// interface bytes precede them); empty when the ATR is too short for what it
// announces.
QByteArray historicalBytes(const QByteArray& atr);

// 15 historical bytes, 00 6B first, 01 as the seventh, "CNS" as the tenth to
// twelfth, 31 80 as the last two.
bool hasOpenscShape(const QByteArray& atr);

// The reference of the CNS PIN (or of its PUK) on a card of that shape, or
// of the PIN of the card's signature key when `signature`: the cards of one
// mask maker want the 0x80 bit, as OpenSC's driver sends it.
unsigned char pinReference(const QByteArray& atr, bool puk, bool signature = false);

} // namespace kv::cns
