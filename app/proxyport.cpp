/*
 * Converts typed port text to a number with strtol.
 */
#include "app/proxyport.h"

#include <cerrno>
#include <cstdlib>

#include <QByteArray>

long proxyPort(QString const& text)
{
    const QByteArray digits = text.trimmed().toLatin1();
    if (digits.isEmpty())
        return 0;
    char* end = nullptr;
    // strtol never resets errno, so an earlier error would reject a good number.
    errno = 0;
    const long port = std::strtol(digits.constData(), &end, 0);
    if (errno != 0 || end != digits.constData() + digits.size())
        return 0;
    return port;
}
