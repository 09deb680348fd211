/*
 * Opens, writes and replaces files through descriptors that have one owner. A replacement starts
 * with create(), which opens a temporary file beside the target; the caller's data then goes
 * through writeAll(), and commit() renames the result over the target. Until that rename the
 * target keeps its content, and the destructor removes a temporary file that was not committed.
 */
#include "fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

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
    // The checks use the opened descriptor, not the path, so type and size belong to the very file
    // that is returned. `size` is set only on success.
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat info = {};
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
        // A signal that interrupts write() before any byte is taken is no failure; the same range
        // is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since a write without progress could repeat forever.
        if (written <= 0)
            return false;
        at += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

std::string folderOf(const std::string& path)
{
    // "a.p7m" gives ".", "/a.p7m" gives "/", and "/tmp/a.p7m" gives "/tmp".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomSuffix()
{
    unsigned char bytes[6] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    std::string text;
    // Two hex digits and the NUL; six bytes make a suffix of 12 characters.
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

} // namespace

ReplacementFile::~ReplacementFile()
{
    if (file.valid()) {
        file.reset();
        ::unlink(path.c_str());
    }
}

bool ReplacementFile::create(const std::string& targetPath)
{
    target = targetPath;
    struct stat existing = {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode))
        return false;
    // Through a symbolic link, the file it names is replaced and the link
    // stays.
    if (replacing) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr),
                                                         &std::free);
        if (!real)
            return false;
        target = real.get();
    }
    // A hidden name in the target's folder, so that the rename stays within
    // one file system; O_EXCL makes it ours alone. A new file gets the
    // permissions the umask gives a new file.
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        const std::string suffix = randomSuffix();
        if (suffix.empty())
            return false;
        path = folderOf(target) + "/." + baseNameOf(target) + "." + suffix + ".tmp";
        file.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // Only a name already taken is worth another suffix; other errors end the attempt.
        if (!file.valid() && errno != EEXIST)
            return false;
    }
    if (!file.valid())
        return false;
    if (replacing) {
        // The owner is kept where we may set it (root); else the file is ours.
        if (::fchown(file.get(), existing.st_uid, existing.st_gid) != 0) {
            // not allowed: the new file stays ours
        }
        // Comes after fchown, which may clear the set-user-ID and set-group-ID bits. The mask
        // drops the file type: 0100644 becomes 0644.
        if (::fchmod(file.get(), existing.st_mode & 07777) != 0) {
            file.reset();
            ::unlink(path.c_str());
            return false;
        }
    }
    return true;
}

bool ReplacementFile::commit()
{
    if (!file.valid())
        return false;
    // Ownership is given up first, so the destructor will not unlink `path` after the rename.
    // close() is checked because a delayed write error can surface there.
    const int fd = file.release();
    if (::close(fd) != 0 || ::rename(path.c_str(), target.c_str()) != 0) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

FileDescriptor anonymousTemporaryFile()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vaki-firma-XXXXXX";
    // mkstemp writes the chosen name into its argument, hence a mutable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor file(::mkstemp(name.data()));
    // The unlinked file lives on until its last descriptor closes.
    if (file.valid())
        ::unlink(name.data());
    return file;
}

} // namespace kv::sign
