/*
 * Turns an ASN.1 time into text or into epoch seconds, both by way of broken-down UTC fields.
 */
#include "asntime.h"

#include <cstdio>

namespace trevel {

std::string timeText(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d UTC", parts.tm_mday,
                  parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return text;
}

std::time_t timeValue(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return 0;
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    return timegm(&parts);
}

} // namespace trevel
