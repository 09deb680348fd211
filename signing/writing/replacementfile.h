// The new file written beside the one it replaces, put in its place only
// once it is whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "reading/filedescriptor.h"
#include "writing/signalcleanup.h"

namespace kv::sign {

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
    // What commit() does to a target that exists when the file takes its
    // name: replaced, or kept (the commit then fails, and targetExisted()).
    enum class Existing { Replaced, Kept };

    // Puts the file on disk (fsync), renames it over the target, then has
    // the folder's new entry put on disk too: after a crash the target is
    // either the old file or the whole new one, never an empty one.
    bool commit(Existing existing = Existing::Replaced);
    // The commit failed because the target was there (Existing::Kept).
    bool targetExisted() const { return existed; }

private:
    bool createUnnamed();
    bool createNamed();
    // The unnamed file linked in under a fresh temporary name.
    bool giveName();
    // The file's temporary name made the target's, unless that exists.
    bool renameKeepingTarget();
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
    bool existed = false;
    RemovalOnSignal removal;
};

} // namespace kv::sign
