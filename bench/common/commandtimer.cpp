/*
 * Turns a command line into words, starts it as a child process and measures its wall and CPU
 * time. Text goes through parseCommand once; runOnce can then run the resulting Command
 * repeatedly, leaving the launch to spawnAndWait. A failure comes back as the negative wallMs that
 * a RunResult starts with, so callers test it before using the times.
 */
#include "commandtimer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

Command parseCommand(std::string text)
{
    Command command;
    // The order of the two marks matters: "!@tool" sets both flags, while "@!tool" keeps "!tool"
    // as its first word.
    if (!text.empty() && text[0] == '!') {
        command.mayFail = true;
        text.erase(0, 1);
    }
    if (!text.empty() && text[0] == '@') {
        command.reportsItself = true;
        text.erase(0, 1);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        // After the last blank find() gives npos, which min() cuts to the text's end. In "a  b"
        // the second blank gives start 2 and end 2, so no empty word is stored.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            command.words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return command;
}

namespace {

double cpuMsOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

RunResult spawnAndWait(const Command& command, std::string* output)
{
    RunResult result;
    if (command.words.empty())
        return result;
    std::vector<char*> argv;
    // The pointers borrow the strings of `command`, which must stay unchanged until the spawn.
    for (const std::string& word : command.words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (output != nullptr && pipe(pipeFds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        // While the parent holds a write end, read() never reports end of file. Reading until
        // then, before waiting, also keeps a child with much output from blocking on a full pipe.
        close(pipeFds[1]);
        char buffer[256];
        ssize_t got = 0;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<std::size_t>(got));
        close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    const bool waited = spawned == 0 && wait4(pid, &status, 0, &usage) == pid;
    const auto stop = std::chrono::steady_clock::now();
    if (!waited || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !command.mayFail))
        return result;
    result.wallMs = std::chrono::duration<double, std::milli>(stop - start).count();
    result.cpuMs = cpuMsOf(usage);
    return result;
}

} // namespace

RunResult runOnce(const Command& command, std::string* output)
{
    if (!command.reportsItself)
        return spawnAndWait(command, output);
    std::string printed;
    RunResult result = spawnAndWait(command, &printed);
    // A failed run keeps its -1; a successful one must print two numbers, wall before CPU, or it
    // counts as failed.
    if (result.wallMs >= 0 &&
        std::sscanf(printed.c_str(), "%lf %lf", &result.wallMs, &result.cpuMs) != 2)
        result.wallMs = -1;
    if (output != nullptr)
        *output = printed;
    return result;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuMsOf(usage);
}

double median(std::vector<double> series)
{
    if (series.empty())
        return 0;
    std::sort(series.begin(), series.end());
    return series[series.size() / 2];
}

} // namespace bench
