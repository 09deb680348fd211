#include "writing/bytecopy.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "writing/replacementfile.h"

namespace kv::sign {

namespace {

// Per call of copy_file_range: large, so that the calls cost nothing beside
// the copy, and bounded, so that a signal is noticed between two.
constexpr std::size_t kKernelChunk = 64 << 20;
// The copy through our memory when the kernel cannot do it.
constexpr std::size_t kBufferSize = 1 << 20;

// copy_file_range's failures that only mean "not here": another file
// system, an old kernel, a file kind it does not handle.
bool kernelCannot(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == EPERM || error == ETXTBSY;
}

StreamResult copyThroughMemory(int input, std::uint64_t from, std::uint64_t to, int output)
{
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kBufferSize)));
    while (from < to) {
        if (cancelRequested())
            return StreamResult::Cancelled;
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buffer.size()));
        const ssize_t got = ::pread(input, buffer.data(), part, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return StreamResult::ReadFailed;
        if (!writeAll(output, buffer.data(), static_cast<std::size_t>(got)))
            return StreamResult::WriteFailed;
        from += static_cast<std::uint64_t>(got);
    }
    return StreamResult::Done;
}

} // namespace

StreamResult copyBytes(int input, std::uint64_t from, std::uint64_t to, int output)
{
    if (from > to)
        return StreamResult::ReadFailed;
    off_t written = ::lseek(output, 0, SEEK_CUR);
    while (from < to) {
        if (cancelRequested())
            return StreamResult::Cancelled;
        loff_t offset = static_cast<loff_t>(from);
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kKernelChunk));
        const ssize_t copied = ::copy_file_range(input, &offset, output, nullptr, part, 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && kernelCannot(errno))
            return copyThroughMemory(input, from, to, output);
        if (copied < 0)
            // Which side failed is not told; a full disk is by far the likeliest.
            return errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO
                       ? StreamResult::WriteFailed
                       : StreamResult::ReadFailed;
        if (copied == 0)
            return StreamResult::ReadFailed; // the file is shorter than it was
        from += static_cast<std::uint64_t>(copied);
        // Writing back what was copied starts now, while the rest is copied
        // and hashed, rather than all at once when the file replaces the old
        // one (which the file system flushes then).
        if (written >= 0) {
            ::sync_file_range(output, written, copied, SYNC_FILE_RANGE_WRITE);
            written += copied;
        }
    }
    return StreamResult::Done;
}

StreamResult copyHashing(int input, std::uint64_t from, std::uint64_t to, int output,
                         const RegionWalk& regions, std::uint64_t length, EVP_MD_CTX* digest)
{
    if (digest == nullptr) {
        reportProgress(0, length);
        const StreamResult copied = copyBytes(input, from, to, output);
        if (copied == StreamResult::Done)
            reportProgress(length, length);
        return copied;
    }
    // The copy and the hash read the same pages: the kernel copies on one
    // core while the content is hashed on the other.
    StreamResult copied = StreamResult::Done;
    std::thread copier;
    try {
        copier = std::thread([&] { copied = copyBytes(input, from, to, output); });
    } catch (const std::system_error&) {
        copied = copyBytes(input, from, to, output);
    }
    const StreamResult hashed = streamContent(input, regions, length, -1, digest);
    if (copier.joinable())
        copier.join();
    // A stop asked for is what the caller is told, whichever side noticed it.
    if (copied == StreamResult::Cancelled || hashed == StreamResult::Cancelled)
        return StreamResult::Cancelled;
    if (copied == StreamResult::WriteFailed || hashed == StreamResult::WriteFailed)
        return StreamResult::WriteFailed;
    return copied != StreamResult::Done ? copied : hashed;
}

} // namespace kv::sign
