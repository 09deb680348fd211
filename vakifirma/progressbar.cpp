#include "progressbar.h"

#include <atomic>
#include <cstdio>

#include <unistd.h>

#include "signing/kvsign.h"

namespace vakifirma {
namespace {

// Below this a file is signed before a bar could be read.
constexpr std::uint64_t kShownFrom = 8ull << 20;
constexpr int kWidth = 40;

// The engine may call from a thread of its own: the state is atomic and the
// line goes out in one write.
std::atomic<int> shownPercent{-1};

void draw(std::uint64_t done, std::uint64_t total)
{
    if (total < kShownFrom)
        return;
    const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
    if (shownPercent.exchange(percent) == percent)
        return;
    char line[kWidth + 16];
    const int filled = percent * kWidth / 100;
    int length = std::snprintf(line, sizeof line, "\r[");
    for (int i = 0; i < kWidth; ++i)
        line[length++] = i < filled ? '#' : ' ';
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                            "] %3d%%", percent);
    if (write(STDERR_FILENO, line, static_cast<std::size_t>(length)) < 0)
        return;
}

} // namespace

ProgressBar::ProgressBar()
{
    shownPercent = -1;
    if (isatty(STDERR_FILENO))
        kvSetSignProgress(draw);
}

ProgressBar::~ProgressBar()
{
    kvSetSignProgress({});
    if (shownPercent.load() >= 0 && write(STDERR_FILENO, "\n", 1) < 0)
        return;
}

} // namespace vakifirma
