// The PIN: typed on the terminal without echo, or read by a script from a
// file descriptor. Never from the command line or the environment, where
// other users' `ps` and /proc would show it.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace vakifirma {

// A PIN held for as long as the login needs it, wiped when it goes.
class Pin
{
public:
    static constexpr std::size_t maxLength = 64;

    Pin() = default;
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    char* text() { return buffer.data(); }
    void wipe();

private:
    friend std::string readPinFrom(int fd, Pin& pin);
    std::array<char, maxLength + 2> buffer{}; // the PIN, a line end, the NUL
};

// Reads one line (at most Pin::maxLength bytes, "\r\n" or "\n" ended, or
// the end of the input) from `fd` into `pin`. The Italian reason on failure,
// empty on success.
std::string readPinFrom(int fd, Pin& pin);

// Reads one line into `pin`: from `fd` when given, else from the terminal
// with echo off. The Italian reason on failure, empty on success.
std::string readPin(const std::optional<int>& fd, Pin& pin);

// Asks `question` on the terminal and reads one line of answer (empty when
// the input ends first or the line is too long to be one). The Italian
// reason when there is no terminal, empty otherwise.
std::string askOnTerminal(const char* question, std::string& answer);

// Whether an answer is a yes: "s", "si" or "sì", small or capital letters,
// blanks around it ignored. Anything else, the empty answer too, is a no.
bool meansYes(const std::string& answer);

} // namespace vakifirma
