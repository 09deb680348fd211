#include "reading/contentstream.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reading/derreader.h"
#include "reading/filedescriptor.h"
#include "signing/kvsign.h"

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

kvSignCancel& cancelHook()
{
    static kvSignCancel hook;
    return hook;
}

// Writes one block at a time on a thread of its own, so that writing a block
// overlaps reading and hashing the next: the two take about as long, and
// the machine has more than one core.
class BlockWriter
{
public:
    explicit BlockWriter(int fd) : fd(fd), worker([this] { run(); }) {}
    ~BlockWriter()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Waits until the block handed over last is written; false once a write
    // has failed.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return pending == nullptr; });
        return !failed;
    }

    // Hands over a block; it must stay untouched until wait() returns.
    void write(const unsigned char* data, std::size_t length)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending = data;
            pendingLength = length;
        }
        changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return pending != nullptr || stopping; });
            if (pending == nullptr)
                return;
            const unsigned char* data = pending;
            const std::size_t length = pendingLength;
            const bool skip = failed;
            lock.unlock();
            const bool written = skip || writeAll(fd, data, length);
            // The file is put on disk before it is renamed: writing it back
            // starts now, block by block, beside the hashing, rather than all
            // at once at the end.
            if (written && !skip && fd >= 0) {
                const off_t end = ::lseek(fd, 0, SEEK_CUR);
                if (end >= off_t(length))
                    ::sync_file_range(fd, end - off_t(length), off_t(length),
                                      SYNC_FILE_RANGE_WRITE);
            }
            lock.lock();
            failed = failed || !written;
            pending = nullptr;
            changed.notify_all();
        }
    }

    int fd;
    std::mutex mutex;
    std::condition_variable changed;
    const unsigned char* pending = nullptr;
    std::size_t pendingLength = 0;
    bool failed = false;
    bool stopping = false;
    std::thread worker; // last: starts once the rest is set up
};

// The writer thread, or none when there is nothing to write or no thread to
// be had (the blocks are then written in turn).
std::unique_ptr<BlockWriter> startWriter(int output)
{
    if (output < 0)
        return nullptr;
    try {
        return std::make_unique<BlockWriter>(output);
    } catch (const std::system_error&) {
        return nullptr;
    }
}

} // namespace

RegionWalk wholeFile(std::uint64_t size)
{
    return [size](const RegionVisitor& visit) { return size == 0 || visit(0, size); };
}

StreamResult streamContent(int input, const RegionWalk& walk, std::uint64_t total, int output,
                           EVP_MD_CTX* digest)
{
    struct stat info = {};
    if (::fstat(input, &info) != 0 || info.st_size < 0)
        return StreamResult::ReadFailed;
    ::posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Small regions (the pieces of a constructed content string may be a
    // byte each) are read through the source's block, large ones straight
    // into ours.
    const der::FileSource source(input, static_cast<std::uint64_t>(info.st_size));
    // Two blocks: one being written while the other is filled and hashed.
    // Small contents get small blocks.
    const std::size_t blockSize =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(total, 1, kBlockSize));
    std::vector<unsigned char> blocks[2] = {
        std::vector<unsigned char>(blockSize),
        std::vector<unsigned char>(output >= 0 ? blockSize : 0)};
    int current = 0;
    std::size_t filled = 0;
    std::unique_ptr<BlockWriter> writer = startWriter(output);
    std::uint64_t done = 0;
    StreamResult result = StreamResult::Done;
    reportProgress(0, total);
    // The block goes on whole, however many regions filled it: hashing,
    // handing over and progress cost the same for a byte as for a block.
    auto passOn = [&]() {
        if (cancelRequested()) {
            result = StreamResult::Cancelled;
            return false;
        }
        unsigned char* block = blocks[current].data();
        if (digest != nullptr && EVP_DigestUpdate(digest, block, filled) != 1) {
            result = StreamResult::ReadFailed;
            return false;
        }
        if (writer) {
            if (!writer->wait()) {
                result = StreamResult::WriteFailed;
                return false;
            }
            writer->write(block, filled);
            current = 1 - current;
        } else if (output >= 0 && !writeAll(output, block, filled)) {
            result = StreamResult::WriteFailed;
            return false;
        }
        done += filled;
        filled = 0;
        reportProgress(done, total);
        return true;
    };
    const bool walked = walk([&](std::uint64_t offset, std::uint64_t length) {
        while (length > 0) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, blockSize - filled));
            if (done + filled + part > total ||
                !source.read(offset, blocks[current].data() + filled, part)) {
                result = StreamResult::ReadFailed;
                return false;
            }
            offset += part;
            length -= part;
            filled += part;
            if (filled == blockSize && !passOn())
                return false;
        }
        return true;
    });
    const bool passed = !walked || result != StreamResult::Done || filled == 0 || passOn();
    if (writer && !writer->wait() && result == StreamResult::Done)
        result = StreamResult::WriteFailed;
    if (result != StreamResult::Done)
        return result;
    return walked && passed && done == total ? StreamResult::Done : StreamResult::ReadFailed;
}

void reportProgress(std::uint64_t done, std::uint64_t total)
{
    if (progressHook())
        progressHook()(done, total);
}

bool cancelRequested()
{
    return cancelHook() && cancelHook()();
}

} // namespace kv::sign

void kvSetSignProgress(kvSignProgress progress)
{
    kv::sign::progressHook() = std::move(progress);
}

void kvSetSignCancel(kvSignCancel cancel)
{
    kv::sign::cancelHook() = std::move(cancel);
}
