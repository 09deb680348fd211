// How many tries the PIN (or the PUK) of an Italian CNS card has left, asked
// of the card itself. OpenSC's CNS driver cannot tell: it reports every card's
// PIN locked until a PIN has been sent, and forgets what it learnt when the
// module is finalised, so a module's flags never warn of a last try. The card
// answers VERIFY without data (ISO 7816-4) with its counter and changes
// nothing. Internal to cardlib.
#pragma once

#include <optional>
#include <string>

namespace kv::cns {

// The tries left, 0 for a blocked secret; nothing when the reader holds no
// CNS card of OpenSC's shape or the card does not say. `signature` asks of
// the PIN (or PUK) of the card's signature key instead of the card's PIN.
std::optional<int> triesLeft(const std::string& reader, bool puk, bool signature = false);

} // namespace kv::cns
