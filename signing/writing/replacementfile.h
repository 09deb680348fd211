// Files of the engine: one owner per descriptor, and the new file written
// beside the one it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "writing/signalcleanup.h"

namespace kv::sign {

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    int release()
    {
        const int kept = fd;
        fd = -1;
        return kept;
    }
    void reset(int next = -1);

private:
    int fd = -1;
};

// Opens a regular file for reading; invalid on failure (a folder or a device
// is refused, since its size is not what it holds).
FileDescriptor openForReading(const char* path, std::uint64_t& size);

// The whole buffer, however many write calls it takes.
bool writeAll(int fd, const void* data, std::size_t length);

// A new file in the folder of `target`, renamed over it only by commit(): a
// failure at any point leaves `target` as it was (or absent) and no new file
// behind, and so does SIGINT, SIGTERM or SIGHUP (see signalcleanup.h). When
// `target` exists, the new file takes its permissions (and its owner where
// allowed); else those a new file gets.
//
// The file has no name while it is written (O_TMPFILE): whatever ends the
// process, even SIGKILL or a crash, nothing is left. Where the file system
// cannot do that, it is written under a hidden temporary name that the
// signals remove.
class ReplacementFile
{
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool create(const std::string& target);
    int fd() const { return file.get(); }
    bool write(const void* data, std::size_t length) { return writeAll(file.get(), data, length); }
    // Puts the file on disk (fsync), renames it over the target, then has
    // the folder's new entry put on disk too: after a crash the target is
    // either the old file or the whole new one, never an empty one.
    bool commit();

private:
    bool createUnnamed();
    bool createNamed();
    // The unnamed file linked in under a fresh temporary name.
    bool giveName();
    // Tries `make` on fresh hidden names beside the target until one does not
    // exist yet; the name it took is armed for removal on a signal.
    bool underFreshName(const std::function<bool(const std::string&)>& make);
    void discard();

    FileDescriptor folder;
    FileDescriptor file;
    std::string target;
    std::string folderPath;
    std::string targetName; // within the folder
    std::string tempName;   // within the folder; empty while the file has none
    RemovalOnSignal removal;
};

// A private temporary file that no other user can open and that vanishes
// with its descriptor, whatever way out the caller takes.
FileDescriptor anonymousTemporaryFile();

} // namespace kv::sign
