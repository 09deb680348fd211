// How many tries the PIN (or the PUK) of an Italian CNS card has left, asked
// of the card itself. OpenSC's CNS driver does not ask: it reports every
// card's PIN locked until a PIN has been sent, and forgets what it learnt when
// the module is finalised, so a module's flags never warn of a last try. The
// card answers VERIFY without data (ISO 7816-4) with its counter. OpenSC
// leaves that command out for cards not known to take it, as some cards of
// other kinds count it as a wrong try; so the library asks only about the one
// secret about to be sent, once per session, before it is sent. Internal to
// cardlib.
#pragma once

#include <optional>
#include <string>

namespace kv::cns {

// The tries left, 0 for a blocked secret; nothing when the reader holds no
// CNS card of OpenSC's shape or the card does not say. `signature` asks of
// the PIN (or PUK) of the card's signature key instead of the card's PIN.
std::optional<int> triesLeft(const std::string& reader, bool puk, bool signature = false);

} // namespace kv::cns
