// A progress bar on the terminal while a big file is signed or hashed.
#pragma once

namespace vakifirma {

// Shows the engine's progress on stderr for as long as it lives, when stderr
// is a terminal and the file is big enough to make anyone wait.
class ProgressBar
{
public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
};

} // namespace vakifirma
