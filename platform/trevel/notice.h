// The stand-in library's own notices. They go to trevel.log in the working
// folder given to init(), or to standard error when there is none or it
// cannot be written. The library does not use the caller's log.
#pragma once

#include <string>

namespace trevel {

void notice(const std::string& folder, const std::string& text);

} // namespace trevel
