#include "writing/signalcleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kv::sign {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The engine writes one file at a time; a window arms its private folder
// once, as a tree, whatever it holds.
constexpr int kSlots = 32;

// A private folder holds subfolders of files; deeper than this is not ours
// and is left.
constexpr int kTreeDepth = 8;

// The handler reads a slot only once `used` says its path is complete, so
// the flag must be an atomic that needs no lock.
static_assert(std::atomic<bool>::is_always_lock_free);

struct Slot
{
    std::atomic<bool> used{false};
    bool tree = false; // a folder removed with all it holds
    char path[PATH_MAX] = {};
};

Slot slots[kSlots];

// What each signal did before our handler: what it does again once no name
// is armed, and what it does after the handler removed the names.
struct sigaction previous[std::size(kEndingSignals)];
bool installed[std::size(kEndingSignals)] = {};

// Arming and disarming (never the handler).
std::mutex guard;
int armedCount = 0;

// Empties the folder `name` under `parent` with calls a signal handler may
// make (no readdir, no allocation): entries are read raw and removed, the
// listing read again from the start until a pass removes nothing, so that
// removing while reading skips none. Links are removed, never followed.
void emptyFolderAt(int parent, const char* name, int depth)
{
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    alignas(struct dirent64) char listing[2048];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(folder, 0, SEEK_SET) != 0)
            break;
        for (;;) {
            const ssize_t got = ::getdents64(folder, listing, sizeof listing);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(listing + at);
                at += entry->d_reclen;
                const char* entryName = entry->d_name;
                if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0)
                    continue;
                if (::unlinkat(folder, entryName, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR || depth == 0)
                    continue;
                emptyFolderAt(folder, entryName, depth - 1);
                if (::unlinkat(folder, entryName, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
    }
    ::close(folder);
}

extern "C" void removeNamesAndGoOn(int signal)
{
    const int savedErrno = errno;
    for (Slot& slot : slots)
        if (slot.used.load())
            ::unlink(slot.path);
    for (Slot& slot : slots)
        if (slot.used.load() && slot.tree)
            emptyFolderAt(AT_FDCWD, slot.path, kTreeDepth);
    // A folder holding another armed folder empties only once that one is
    // gone, whatever their slots' order.
    bool gone[kSlots] = {};
    for (bool removed = true; removed;) {
        removed = false;
        for (int i = 0; i < kSlots; ++i)
            if (!gone[i] && slots[i].used.load() && ::rmdir(slots[i].path) == 0)
                gone[i] = removed = true;
    }
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (kEndingSignals[i] == signal && installed[i]) {
            // Blocked while this handler runs, the signal raised again is
            // taken on return, the way it was taken before: by default it
            // ends the process.
            ::sigaction(signal, &previous[i], nullptr);
            installed[i] = false;
            ::raise(signal);
        }
    }
    errno = savedErrno;
}

// With `guard` held.
void installHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = removeNamesAndGoOn;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        struct sigaction current
        {
        };
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue; // ignored, it ends nothing
        previous[i] = current;
        installed[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
    }
}

// With `guard` held. A handler set by the program after ours stays.
void restoreHandlers()
{
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        struct sigaction current
        {
        };
        if (installed[i] && ::sigaction(kEndingSignals[i], nullptr, &current) == 0 &&
            current.sa_handler == removeNamesAndGoOn)
            ::sigaction(kEndingSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
}

} // namespace

bool RemovalOnSignal::arm(const std::string& path)
{
    return take(path, false);
}

bool RemovalOnSignal::armTree(const std::string& folder)
{
    return take(folder, true);
}

bool RemovalOnSignal::take(const std::string& path, bool tree)
{
    disarm();
    if (path.empty() || path.size() >= PATH_MAX)
        return false;
    SignalsHeld held;
    std::lock_guard<std::mutex> lock(guard);
    for (int at = 0; at < kSlots; ++at) {
        if (slots[at].used.load())
            continue;
        std::memcpy(slots[at].path, path.c_str(), path.size() + 1);
        slots[at].tree = tree;
        if (armedCount++ == 0)
            installHandlers();
        slots[at].used.store(true);
        slot = at;
        return true;
    }
    return false;
}

void RemovalOnSignal::disarm()
{
    if (slot < 0)
        return;
    SignalsHeld held;
    std::lock_guard<std::mutex> lock(guard);
    slots[slot].used.store(false);
    slot = -1;
    if (--armedCount == 0)
        restoreHandlers();
}

SignalsHeld::SignalsHeld()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kEndingSignals)
        sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
}

SignalsHeld::~SignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace kv::sign
