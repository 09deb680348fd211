/*
 * Opens, writes and closes the POSIX descriptors behind the signing files, a FileDescriptor
 * holding each one opened here; failure comes back as an invalid descriptor or false.
 */
#include "reading/filedescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::sign {

void FileDescriptor::reset(int next)
{
    if (fd >= 0)
        ::close(fd);
    fd = next;
}

FileDescriptor openForReading(const char* path, std::uint64_t& size)
{
    if (path == nullptr)
        return {};
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat info = {};
    // The check is made on the open descriptor, not the path, so it speaks of the very file that
    // will be read; size is set only when it passes.
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    size = static_cast<std::uint64_t>(info.st_size);
    return file;
}

bool writeAll(int fd, const void* data, std::size_t length)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(fd, at, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may take only part: 4 of 10 bytes leaves 6 for the next turn.
        at += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

FileDescriptor anonymousTemporaryFile()
{
    const char* folder = std::getenv("TMPDIR");
    const std::string folderPath =
        folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
    // Without a name from the start where the file system allows it.
    FileDescriptor unnamed(::open(folderPath.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (unnamed.valid())
        return unnamed;
    // mkstemp() fills in the X's in place, hence the writable copy. Unlinking at once leaves the
    // data reachable through the descriptor alone, and it goes when that is closed.
    std::string pattern = folderPath + "/vaki-firma-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor file(::mkstemp(name.data()));
    if (file.valid())
        ::unlink(name.data());
    return file;
}

} // namespace kv::sign
