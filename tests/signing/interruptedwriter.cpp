// A program that is interrupted while it writes a replacement file, for the
// tests of what a signal leaves behind (tst_filewriting.cpp): a process of
// its own, so that the signal can end it.
//
//   interruptedwriter TARGET unnamed|named default|handler|ignored SIGNAL
//
// "named" makes the file system look unable to create unnamed files
// (openat with O_TMPFILE fails with EOPNOTSUPP, through a seccomp filter),
// so that the file is written under a temporary name. The program's own
// disposition of SIGNAL is set as told ("handler" exits with 42), 1 MiB is
// written, then SIGNAL is raised. Exit 0: the signal did not end the
// program, and the file was dropped. Exit 3: the temporary file was not
// as expected before the signal; 77: the filter could not be set.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "signing/writing/replacementfile.h"

namespace {

constexpr int kSetupFailed = 3;
constexpr int kNoFilter = 77;

extern "C" void exitFromHandler(int)
{
    _exit(42);
}

bool refuseUnnamedFiles()
{
#if defined(__x86_64__)
    constexpr unsigned int kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned int kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // O_TMPFILE includes O_DIRECTORY; its own bit alone marks the call.
    constexpr unsigned int kTmpFileBit = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The flags' low 32 bits (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Entries of the folder whose names start with a dot (the temporary one).
int hiddenEntries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] == '.' && std::strcmp(entry->d_name, ".") != 0 &&
            std::strcmp(entry->d_name, "..") != 0)
            ++count;
    closedir(dir);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const std::string target = argv[1];
    const bool named = std::strcmp(argv[2], "named") == 0;
    const std::string disposition = argv[3];
    const int signal = std::atoi(argv[4]);
    const std::string folder = target.substr(0, target.rfind('/'));

    if (named && !refuseUnnamedFiles())
        return kNoFilter;
    if (disposition == "handler")
        std::signal(signal, exitFromHandler);
    else if (disposition == "ignored")
        std::signal(signal, SIG_IGN);

    kv::sign::ReplacementFile file;
    if (!file.create(target))
        return kSetupFailed;
    const std::vector<char> block(1 << 20, 'n');
    if (!file.write(block.data(), block.size()))
        return kSetupFailed;
    // Named, the file is there under its temporary name; unnamed, nothing.
    if (hiddenEntries(folder) != (named ? 1 : 0))
        return kSetupFailed;

    std::raise(signal);
    return 0;
}
