/*
 * Appends one time-stamped line to the log, opening and closing the file on each call so that no
 * handle stays open between notices.
 */
#include "notice.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace trevel {

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    // If the conversion fails, the text stays empty and the notice goes out without a time.
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

} // namespace

void notice(const std::string& folder, const std::string& text)
{
    const std::string line = timestamp() + " libTrevel: " + text + "\n";
    FilePtr file;
    if (!folder.empty())
        file.reset(std::fopen((folder + "/trevel.log").c_str(), "a"));
    // Only the opened file has an owner; stderr must not be closed.
    std::FILE* out = file ? file.get() : stderr;
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

} // namespace trevel
