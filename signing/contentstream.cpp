/*
 * Reads chosen regions of a file block by block and, in the same pass, feeds them to a digest,
 * copies them to an output, or both. The caller supplies a walk that names the regions in order;
 * streamContent() gives it a visitor that does the work and returns false to stop it. The regions
 * must add up to exactly the announced total, or the result is a read failure. Progress goes to
 * one hook shared by the whole process, which has to be set before the streaming starts to see all
 * of it.
 */
#include "contentstream.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fileio.h"
#include "kvsign.h"

namespace kv::sign {

namespace {

// Large enough that system calls and hashing set-up vanish beside the work,
// small enough to stay far below the memory the engine may use.
constexpr std::size_t kBlockSize = 1 << 20;

kvSignProgress& progressHook()
{
    static kvSignProgress hook;
    return hook;
}

// pread() takes its own offset, so the descriptor's position neither matters nor moves. Short
// reads are continued and interrupted ones repeated; the end of the file before `length` bytes is
// a failure.
bool readFully(int fd, unsigned char* buffer, std::size_t length, std::uint64_t offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

RegionWalk wholeFile(std::uint64_t size)
{
    // An empty file succeeds without a visit, so the visitor is not called with a zero length.
    return [size](const RegionVisitor& visit) { return size == 0 || visit(0, size); };
}

StreamResult streamContent(int input, const RegionWalk& walk, std::uint64_t total, int output,
                           EVP_MD_CTX* digest)
{
    ::posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> block(kBlockSize);
    std::uint64_t done = 0;
    StreamResult result = StreamResult::Done;
    reportProgress(0, total);
    const bool walked = walk([&](std::uint64_t offset, std::uint64_t length) {
        while (length > 0) {
            // A region of 2.5 MiB, for example, passes as blocks of 1, 1 and 0.5 MiB, with
            // progress reported after each.
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlockSize));
            // Checked before reading, so that no byte beyond the total is hashed or written.
            if (done + part > total || !readFully(input, block.data(), part, offset)) {
                result = StreamResult::ReadFailed;
                return false;
            }
            if (digest != nullptr && EVP_DigestUpdate(digest, block.data(), part) != 1) {
                result = StreamResult::ReadFailed;
                return false;
            }
            if (output >= 0 && !writeAll(output, block.data(), part)) {
                result = StreamResult::WriteFailed;
                return false;
            }
            offset += part;
            length -= part;
            done += part;
            reportProgress(done, total);
        }
        return true;
    });
    if (result != StreamResult::Done)
        return result;
    // A walk that ends early without an error of its own still fails here, because `done` is short
    // of `total`.
    return walked && done == total ? StreamResult::Done : StreamResult::ReadFailed;
}

void reportProgress(std::uint64_t done, std::uint64_t total)
{
    if (progressHook())
        progressHook()(done, total);
}

} // namespace kv::sign

void kvSetSignProgress(kvSignProgress progress)
{
    kv::sign::progressHook() = std::move(progress);
}
