#include "writing/replacementfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

namespace kv::sign {

namespace {

std::string folderOf(const std::string& path)
{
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
    discard();
}

void ReplacementFile::discard()
{
    file.reset();
    if (!tempName.empty()) {
        ::unlinkat(folder.get(), tempName.c_str(), 0);
        tempName.clear();
    }
    removal.disarm();
}

bool ReplacementFile::create(const std::string& targetPath)
{
    discard();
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
    // The new file lives in the target's folder, so that the rename stays
    // within one file system; the folder is held open so that every step
    // names the same folder, and so that it can be put on disk at the end.
    folderPath = folderOf(target);
    targetName = baseNameOf(target);
    folder.reset(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || (!createUnnamed() && !createNamed()))
        return false;
    if (replacing) {
        // The owner is kept where we may set it (root); else the file is ours.
        if (::fchown(file.get(), existing.st_uid, existing.st_gid) != 0) {
            // not allowed: the new file stays ours
        }
        if (::fchmod(file.get(), existing.st_mode & 07777) != 0) {
            discard();
            return false;
        }
    }
    return true;
}

namespace {

std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

bool ReplacementFile::createUnnamed()
{
    // A new file gets the permissions the umask gives a new file.
    file.reset(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!file.valid())
        return false; // not on this file system: a named file instead
    // Linked in through /proc, the one way open to any user; without /proc
    // the file could never be named.
    if (::access(descriptorPath(file.get()).c_str(), F_OK) != 0) {
        file.reset();
        return false;
    }
    return true;
}

bool ReplacementFile::underFreshName(const std::function<bool(const std::string&)>& make)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = randomSuffix();
        if (suffix.empty())
            return false;
        const std::string name = "." + targetName + "." + suffix + ".tmp";
        if (make(name)) {
            tempName = name;
            removal.arm(folderPath + "/" + name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReplacementFile::createNamed()
{
    // A hidden name; O_EXCL makes it ours alone. The signals are held until
    // the name is armed for removal, so that no moment leaves it behind.
    SignalsHeld held;
    return underFreshName([this](const std::string& name) {
        file.reset(
            ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        return file.valid();
    });
}

bool ReplacementFile::giveName()
{
    const std::string source = descriptorPath(file.get());
    return underFreshName([&](const std::string& name) {
        return ::linkat(AT_FDCWD, source.c_str(), folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) ==
               0;
    });
}

bool ReplacementFile::renameKeepingTarget()
{
    if (::renameat2(folder.get(), tempName.c_str(), folder.get(), targetName.c_str(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        existed = errno == EEXIST;
        return false;
    }
    // A file system without the flag: a new link fails just as surely on a
    // name that exists, and the temporary name goes afterwards.
    if (::linkat(folder.get(), tempName.c_str(), folder.get(), targetName.c_str(), 0) != 0) {
        existed = errno == EEXIST;
        return false;
    }
    ::unlinkat(folder.get(), tempName.c_str(), 0);
    return true;
}

bool ReplacementFile::commit(Existing existing)
{
    existed = false;
    if (!file.valid())
        return false;
    // On disk before it takes the target's name.
    if (::fsync(file.get()) != 0) {
        discard();
        return false;
    }
    {
        // From the moment the file has a name to the moment that name is the
        // target's, no signal is taken in this thread; one that comes is
        // taken once the file is in place, and another thread that takes it
        // removes the short-lived name.
        SignalsHeld held;
        if (tempName.empty() && !giveName()) {
            discard();
            return false;
        }
        const int fd = file.release();
        const bool closed = ::close(fd) == 0;
        const bool renamed = closed && (existing == Existing::Kept
                                            ? renameKeepingTarget()
                                            : ::renameat(folder.get(), tempName.c_str(),
                                                         folder.get(), targetName.c_str()) == 0);
        if (!renamed) {
            discard();
            return false;
        }
        tempName.clear();
        removal.disarm();
    }
    // The rename on disk too. The target is whole either way: a folder that
    // cannot be synced (some file systems refuse) changes nothing we could
    // still undo, so it is not a failure.
    ::fsync(folder.get());
    return true;
}

} // namespace kv::sign
