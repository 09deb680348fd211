// Files of the engine: one owner per descriptor, and the new file written
// beside the one it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// behind. When `target` exists, the new file takes its permissions (and its
// owner where allowed); else those a new file gets.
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
    // Closes the file and renames it over the target.
    bool commit();

private:
    FileDescriptor file;
    std::string target;
    std::string path;
};

// A private temporary file that no other user can open and that vanishes
// with its descriptor, whatever way out the caller takes.
FileDescriptor anonymousTemporaryFile();

} // namespace kv::sign
