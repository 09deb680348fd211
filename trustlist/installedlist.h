// The caCertsList an import would replace, as far as the importer judges a
// new list against it: which list it came from, and which authorities it
// holds. A list cannot be rolled back to an older one (an older list, signed
// with the same key, may name authorities withdrawn since) without the
// administrator saying so.
#pragma once

#include <string>
#include <vector>

#include "trustedlist.h"

namespace trustlist {

struct InstalledList
{
    bool present = false;
    std::string sequenceNumber;      // from its header; empty when it names none
    std::vector<std::string> blocks; // its PEM blocks, in order
};

InstalledList readInstalledList(const std::string& path);

// The PEM blocks of a caCertsList text, in order.
std::vector<std::string> pemBlocks(const std::string& text);

// Empty when `list`, written as `text`, may replace `installed`; else why
// not, in Italian: a lower sequence number, or the same one with other
// authorities.
std::string refusedReplacement(const InstalledList& installed, const TrustedList& list,
                               const std::string& text);

} // namespace trustlist
