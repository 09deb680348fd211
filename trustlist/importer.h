// The import itself: the list read and checked, the granted authorities
// written as caCertsList; what happened is told on the two streams.
#pragma once

#include <ctime>
#include <ostream>

#include "trustlistoptions.h"

namespace trustlist {

enum ExitStatus {
    ExitOk = 0,
    ExitBadSignature = 1, // signature missing, invalid or of another signer
    ExitUsage = 2,
    ExitNotUsable = 3, // not a trusted list, or nothing to import
    ExitFile = 4,      // a file cannot be read, or caCertsList cannot be written
    ExitOlder = 5,     // older than the installed list, or the same number with other authorities
};

// `now` judges the list's next update.
int runImport(const Options& options, std::time_t now, std::ostream& out, std::ostream& err);

} // namespace trustlist
