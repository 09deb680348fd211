#include "logging/logit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace {

// Closes the log on every way out: no handle survives a call.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// Opens the log for appending, creating it private to its owner when missing.
FileDescriptor openForAppending(const QByteArray& path)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;
    const int created = ::open(path.constData(), flags | O_CREAT | O_EXCL, ownerOnly);
    if (created >= 0) {
        // The process's umask may have narrowed the mode; the log wants exactly this.
        ::fchmod(created, ownerOnly);
        return FileDescriptor(created);
    }
    if (errno != EEXIST)
        return FileDescriptor(-1);
    return FileDescriptor(::open(path.constData(), flags));
}

// "dd/MM/yyyy hh:mm:ss" in local time.
QByteArray timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return QByteArray(text);
}

} // namespace

// Called after every certificate check and every failed card call: plain
// system calls and one write per line, instead of a file object, a text
// stream and two date formats per line.
void logit(QString const& place, QString const& text)
{
    const QByteArray folder = QFile::encodeName(QDir::homePath()) + "/.vaki";
    // An existing folder is left as it is; a new one is private to its owner.
    if (::mkdir(folder.constData(), S_IRWXU) == 0)
        ::chmod(folder.constData(), S_IRWXU);

    const FileDescriptor file = openForAppending(folder + "/kvcrypto.log");
    if (file.get() < 0) {
        std::fputs("Errore nell'apertura del file kvcrypto.log\n", stdout);
        std::fflush(stdout);
        return;
    }

    const QByteArray line = timestamp() + " : " + place.toUtf8() + ' ' + text.toUtf8() + '\n';
    const char* rest = line.constData();
    std::size_t left = static_cast<std::size_t>(line.size());
    while (left > 0) {
        const ssize_t written = ::write(file.get(), rest, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break; // a failed write is not noticed, as the caller goes on anyway
        rest += written;
        left -= static_cast<std::size_t>(written);
    }
}

namespace kv {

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
