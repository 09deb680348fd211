// The installation's caCertsList as the importer writes it: a header of
// comment lines that names the list it came from, then one PEM block per
// authority, the format the verification library reads (text outside the
// blocks is skipped there).
#pragma once

#include <string>
#include <vector>

#include "trustedlist.h"

namespace trustlist {

struct Authority
{
    std::string provider;
    std::string service;
    Der der;
};

// The header line that names the list's sequence number, up to the number.
constexpr const char* sequenceHeaderLine = "#   numero di sequenza: ";

// The certificates of the granted CA/QC services, each once, in list order.
std::vector<Authority> grantedAuthorities(const TrustedList& list);

// `signature` says in one line how the list's signature was judged.
std::string caListText(const TrustedList& list, const std::vector<Authority>& authorities,
                       const std::string& signature);

// Replaces `path` with `text` so that a reader sees the old file or the new
// one, never a part: a temporary file in the same folder, flushed to disk,
// renamed over it. The file is readable by everyone, as the users' programs
// copy it. Empty when done, else why not (in Italian); on failure `path` is
// untouched and no temporary file is left.
std::string replaceFile(const std::string& path, const std::string& text);

} // namespace trustlist
