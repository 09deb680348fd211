// The reason codes of CRLs and OCSP answers (RFC 5280 CRLReason), in Italian.
#pragma once

#include <string>

namespace trevel {

// Empty for "unspecified" and for codes outside the list.
std::string revocationReasonText(int code);

// CRLReason certificateHold: suspended, not (yet) revoked.
constexpr int certificateHoldReason = 6;

} // namespace trevel
