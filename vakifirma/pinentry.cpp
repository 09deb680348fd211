#include "pinentry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace vakifirma {
namespace {

// The terminal's settings while echo is off, for a signal that ends the
// program halfway through the typing: the shell must get its echo back.
volatile sig_atomic_t ttyToRestore = -1;
struct termios savedTerminal;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreTerminalAndDie(int signal)
{
    if (ttyToRestore >= 0)
        tcsetattr(ttyToRestore, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off from construction to destruction, also on the way out through a
// signal.
class EchoOff
{
public:
    explicit EchoOff(int fd) : tty(fd)
    {
        if (tcgetattr(tty, &savedTerminal) != 0)
            return;
        struct sigaction action
        {
        };
        action.sa_handler = restoreTerminalAndDie;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &action, &previous[i]);
        ttyToRestore = tty;
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ICANON;
        active = tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (ttyToRestore < 0)
            return;
        tcsetattr(tty, TCSAFLUSH, &savedTerminal);
        ttyToRestore = -1;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previous[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool ok() const { return active; }

private:
    int tty;
    bool active = false;
    struct sigaction previous[std::size(kEndingSignals)];
};

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// One byte from `fd`, a read interrupted by a signal tried again: 1 with the
// byte, 0 at the end of the input, -1 on an error (errno says which).
ssize_t readByte(int fd, char& c)
{
    for (;;) {
        const ssize_t got = read(fd, &c, 1);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

int openTerminal()
{
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void say(int fd, const char* text)
{
    const std::size_t length = std::strlen(text);
    for (std::size_t done = 0; done < length;) {
        const ssize_t written = write(fd, text + done, length - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

Pin::~Pin()
{
    wipe();
}

void Pin::wipe()
{
    OPENSSL_cleanse(buffer.data(), buffer.size());
}

// One line, byte by byte so that nothing past its end is taken from a
// descriptor the caller may go on reading.
std::string readPinFrom(int fd, Pin& pin)
{
    pin.wipe();
    std::size_t length = 0;
    bool tooLong = false;
    for (;;) {
        char c = 0;
        const ssize_t got = readByte(fd, c);
        if (got < 0) {
            pin.wipe();
            return std::string("Impossibile leggere il PIN: ") + std::strerror(errno);
        }
        if (got == 0 || c == '\n')
            break;
        if (length < Pin::maxLength + 1)
            pin.buffer[length++] = c;
        else
            tooLong = true;
        c = 0;
    }
    if (length > 0 && pin.buffer[length - 1] == '\r')
        pin.buffer[--length] = '\0';
    if (tooLong || length > Pin::maxLength) {
        pin.wipe();
        return "PIN troppo lungo (al massimo " + std::to_string(Pin::maxLength) + " caratteri)";
    }
    if (length == 0)
        return "Nessun PIN inserito";
    pin.buffer[length] = '\0';
    return {};
}

std::string readPin(const std::optional<int>& fd, Pin& pin)
{
    if (fd) {
        if (fcntl(*fd, F_GETFD) < 0)
            return "Il descrittore " + std::to_string(*fd) + " indicato con --pin-fd non è aperto";
        return readPinFrom(*fd, pin);
    }
    FileDescriptor tty(openTerminal());
    if (tty.get() < 0)
        return "Nessun terminale da cui chiedere il PIN: per gli script usare --pin-fd";
    std::string error;
    {
        EchoOff echoOff(tty.get());
        if (!echoOff.ok())
            return "Impossibile nascondere il PIN sul terminale: per gli script usare --pin-fd";
        say(tty.get(), "PIN del dispositivo di firma: ");
        error = readPinFrom(tty.get(), pin);
    }
    say(tty.get(), "\n");
    return error;
}

// The answer is echoed: unlike the PIN it is no secret, and the typist sees
// what was answered. The whole line is read, so that nothing of it is left
// for the PIN prompt, but a long one is no answer: a cut could leave a yes.
std::string askOnTerminal(const char* question, std::string& answer)
{
    constexpr std::size_t longest = 16;
    answer.clear();
    FileDescriptor tty(openTerminal());
    if (tty.get() < 0)
        return "Nessun terminale da cui chiedere conferma: per gli script usare --pin-fd";
    say(tty.get(), question);
    bool tooLong = false;
    bool lineEnded = false;
    char c = 0;
    while (readByte(tty.get(), c) == 1) {
        if (c == '\n') {
            lineEnded = true;
            break;
        }
        tooLong = tooLong || answer.size() == longest;
        if (!tooLong)
            answer.push_back(c);
    }
    // A line the input cut short (Ctrl+D after "s") is no answer either.
    if (tooLong || !lineEnded)
        answer.clear();
    return {};
}

bool meansYes(const std::string& answer)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(answer.begin(), answer.end(), blank);
    const auto last = std::find_if_not(answer.rbegin(), answer.rend(), blank).base();
    std::string word;
    for (auto i = first; i < last; ++i)
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*i))));
    return word == "s" || word == "si" || word == "s\xc3\xac" || word == "s\xc3\x8c"; // sì, sÌ
}

} // namespace vakifirma
