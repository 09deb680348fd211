// Files that must not outlive an interrupted run: a half-written signed file
// sits under a temporary name beside its target, and Ctrl+C, a kill or a
// closed terminal (SIGINT, SIGTERM, SIGHUP) would leave it there, hundreds
// of MB for a large content. While a name is armed, those signals first
// remove it, then take the course they had before: by default the process
// ends as the signal ends it, and a handler the program had is called. A
// signal the program ignores stays ignored. An armed folder is removed after
// the files, once they are gone (a private folder of temporary files); a
// folder armed as a tree is emptied first, so it takes one slot however many
// files it holds.
#pragma once

#include <csignal>
#include <string>

namespace kv::sign {

// One temporary name, removed if one of the signals arrives while armed.
class RemovalOnSignal
{
public:
    RemovalOnSignal() = default;
    ~RemovalOnSignal() { disarm(); }
    RemovalOnSignal(const RemovalOnSignal&) = delete;
    RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

    // False when the name is too long to be kept or too many are armed at
    // once; the caller then does without the name.
    bool arm(const std::string& path);
    // A folder removed with everything in it (subfolders a few levels deep).
    bool armTree(const std::string& folder);
    void disarm();
    bool armed() const { return slot >= 0; }

private:
    bool take(const std::string& path, bool tree);

    int slot = -1;
};

// Holds the signals back in the calling thread for its lifetime: a name
// that appears or changes in between (a link, a rename) is never caught
// half-way. A signal that came meanwhile is taken at the end of the scope.
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous;
};

} // namespace kv::sign
