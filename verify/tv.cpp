// Thin wrappers over the verification library: each calls the library's entry
// point and widens its byte result.
#include "verify/tv.h"

#include <climits>

#include <QString>

#include "logging/logit.h"
#include "trevel.h"

namespace {

// "<wrapper>: <result>" under the wrapper's name.
void logResult(const char* wrapper, unsigned int result)
{
    logit(QLatin1String(wrapper), QStringLiteral("%1: %2").arg(QLatin1String(wrapper)).arg(result));
}

// The library takes the port as an int; a value that does not fit is no
// port at all, so it is passed as 0 (as an empty or unreadable port is)
// rather than cut down to some other number.
int portArgument(long port)
{
    return port < INT_MIN || port > INT_MAX ? 0 : static_cast<int>(port);
}

} // namespace

unsigned int tvInit_2(char* folder, char* reserved, unsigned char mode)
{
    const unsigned int result = init(folder, reserved, mode);
    if (result == 0)
        logResult("tvInit_2", result);
    return result;
}

unsigned int tvSetHTTPProxy(char* host, long port, char* user, char* password)
{
    return setHTTPProxy(host, portArgument(port), user, password);
}

unsigned int tvSetSOCKSProxy(char* host, long port, char* user, char* password)
{
    return setSOCKSProxy(host, portArgument(port), user, password);
}

unsigned int tvTrustedCA(char* der, unsigned int length)
{
    const unsigned int result = trustedCA(reinterpret_cast<unsigned char*>(der), length);
    logResult("tvTrustedCA", result);
    return result;
}

unsigned int tvSetTCPTimeout(long seconds)
{
    return setTCPTimeout(seconds > INT_MAX ? INT_MAX : static_cast<int>(seconds < 0 ? 0 : seconds));
}

unsigned int tvSetCheckCRL(unsigned char check)
{
    return setCheckCRL(check);
}
