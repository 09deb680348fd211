#include "utility.h"

#include <cstdio>
#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

void logit(QString const& place, QString const& text)
{
    const QString folder = QString("%1/.vaki").arg(QDir::homePath());
    if (!QDir(folder).exists()) {
        QDir().mkdir(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }

    QFile file(QString("%1/%2").arg(folder, "kvcrypto.log"));
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::Append | QIODevice::Text)) {
        std::fputs("Errore nell'apertura del file kvcrypto.log\n", stdout);
        std::fflush(stdout);
        return;
    }
    // The log names the failing calls of a user's device; keep it private.
    if (isNew)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QDateTime now = QDateTime::currentDateTime();
    QTextStream out(&file);
    out << now.toString("dd/MM/yyyy") << ' ' << now.toString("hh:mm:ss") << " : " << place << ' '
        << text << '\n';
    out.flush();
    file.close();
}

namespace kv {

bool copyBounded(char* dst, std::size_t dstSize, const char* src, std::size_t count)
{
    if (dst == nullptr || dstSize == 0)
        return false;
    if (count >= dstSize) {
        dst[0] = '\0';
        return false;
    }
    if (count > 0)
        std::memcpy(dst, src, count);
    dst[count] = '\0';
    return true;
}

QString hex(unsigned long value)
{
    return QString::number(value, 16);
}

QString p11Failure(const char* call, unsigned long rv)
{
    return QString("%1, retcode: 0x0%2").arg(call, hex(rv));
}

QString pcscFailure(const char* call, unsigned long rv)
{
    return QString("%1, retcode:0x%2").arg(call, hex(rv));
}

} // namespace kv
