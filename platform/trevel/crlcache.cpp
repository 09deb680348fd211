/*
 * Keeps each CRL in a file named after the hash of its URL. crlCachePath makes the path, and
 * readCachedCrl and storeCachedCrl both give up on an empty one, so a caller without a folder
 * needs no test of its own. Failures show only as an empty string or false, with no cause given.
 */
#include "crlcache.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace trevel {
namespace {

// Owns a descriptor and closes it on every way out; a copy would close the same number twice.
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
    // Closes now, reporting whether the written data reached the file.
    bool close()
    {
        const int closing = fd;
        // Cleared before the call, so the destructor does not close the number again even when
        // ::close fails.
        fd = -1;
        return ::close(closing) == 0;
    }

private:
    int fd;
};

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may take fewer bytes than asked: with 10 to write and 4 taken, the next pass
        // starts at byte 4 and asks for 6.
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::string crlCachePath(const std::string& folder, const std::string& url)
{
    if (folder.empty())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 0x0f];
    }
    return folder + "/crl/" + name + ".crl";
}

std::string readCachedCrl(const std::string& path, std::size_t maxBytes)
{
    if (path.empty())
        return {};
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    // The size is checked before the string is allocated, so an oversized file costs no memory.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > maxBytes)
        return {};
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), &bytes[done], bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 here means the file shrank after fstat; a partial CRL is not returned.
        if (got <= 0)
            return {};
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

namespace {

// The folder and the ones it is in, each made for the user alone: the
// user's folder (~/.vaki) may not exist yet when vakifirma runs first.
bool makeFolders(const std::string& folder)
{
    // Searching from 1 skips a leading slash: "/a/b" makes "/a", then "/a/b", and npos marks the
    // last pass.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos)
            return true;
    }
}

} // namespace

bool storeCachedCrl(const std::string& path, const std::string& der)
{
    if (path.empty())
        return false;
    if (!makeFolders(folderOf(path)))
        return false;
    std::vector<char> temporary(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    temporary.insert(temporary.end(), suffix.begin(), suffix.end());
    temporary.push_back('\0');
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0)
        return false;
    // The data is flushed and closed before the rename, so a write error that shows up late still
    // leaves the old file in place.
    const bool written = writeAll(fd.get(), der) && ::fsync(fd.get()) == 0 && fd.close();
    if (!written || std::rename(temporary.data(), path.c_str()) != 0) {
        ::unlink(temporary.data());
        return false;
    }
    return true;
}

} // namespace trevel
