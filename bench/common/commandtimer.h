// Running a peer's command line as a whole process and timing it, for the
// benchmarks that compare a program of ours with a command-line tool.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Command
{
    std::vector<std::string> words;
    bool mayFail = false;       // a failing exit status still counts as a run
    bool reportsItself = false; // prints its own wall and CPU ms, which stand for its times
};

// Splits `text` at blanks; a leading "!" accepts a failing exit status, a
// leading "@" marks a command that reports its own times.
Command parseCommand(std::string text);

struct RunResult
{
    double wallMs = -1; // negative when the command could not run or failed
    double cpuMs = 0;   // user and system time of the process
};

// Runs the command with its standard error discarded; its standard output
// goes to `output` when given, else it is discarded too.
RunResult runOnce(const Command& command, std::string* output = nullptr);

// The user and system time of this process so far, all threads, in ms.
double processCpuMs();

// The middle value (the upper one of the two middle values of an even count).
double median(std::vector<double> series);

} // namespace bench
