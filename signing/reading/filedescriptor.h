// Files the engine reads: one owner per descriptor, regular files opened for
// reading, and the private scratch file a base-64 input is decoded into.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A private temporary file that no other user can open and that vanishes
// with its descriptor, whatever way out the caller takes.
FileDescriptor anonymousTemporaryFile();

} // namespace kv::sign
