// Times of CRLs and OCSP answers, as the library reports them.
#pragma once

#include <ctime>
#include <string>

#include <openssl/asn1.h>

namespace trevel {

// "dd/mm/yyyy hh:mm:ss UTC"; empty for a null or unreadable time.
std::string timeText(const ASN1_TIME* time);
// Seconds since the epoch; 0 for a null or unreadable time.
std::time_t timeValue(const ASN1_TIME* time);

} // namespace trevel
