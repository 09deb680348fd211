/*
 * Reads a PIN into a caller's Pin buffer, from a descriptor the caller names or else from the
 * controlling terminal with echo turned off. Both ways end in readPinFrom, which returns an empty
 * string on success and an Italian message on failure. The terminal settings and the descriptor to
 * restore live in globals because a signal handler has to reach them, so one EchoOff at a time may
 * exist.
 */
#include "pinentry.h"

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
// Must be filled before ttyToRestore turns non-negative, since the handler uses it from then on.
struct termios savedTerminal;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreTerminalAndDie(int signal)
{
    if (ttyToRestore >= 0)
        tcsetattr(ttyToRestore, TCSAFLUSH, &savedTerminal);
    // With the default action back in place, the program ends by that same signal and its parent
    // can see so. The signal is blocked while its handler runs, so the raised one takes effect on
    // return.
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
        // Set before echo goes off: a signal arriving in between restores settings that have not
        // changed yet, which does no harm.
        ttyToRestore = tty;
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ICANON;
        active = tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        // Still negative when tcgetattr failed; no handler was installed then, and there is
        // nothing to undo.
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
    // OPENSSL_cleanse rather than memset, which an optimizer may drop for a buffer about to die.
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
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            pin.wipe();
            return std::string("Impossibile leggere il PIN: ") + std::strerror(errno);
        }
        if (got == 0 || c == '\n')
            break;
        // One byte more than the longest PIN is kept, so that a PIN of maxLength characters ended
        // by CR LF still fits until its CR is dropped below. Further bytes are read up to the end
        // of the line but not stored.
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
    FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0)
        return "Nessun terminale da cui chiedere il PIN: per gli script usare --pin-fd";
    std::string error;
    {
        // The inner block gives echo back before the newline below, which stands in for the Enter
        // that was not shown.
        EchoOff echoOff(tty.get());
        if (!echoOff.ok())
            return "Impossibile nascondere il PIN sul terminale: per gli script usare --pin-fd";
        say(tty.get(), "PIN del dispositivo di firma: ");
        error = readPinFrom(tty.get(), pin);
    }
    say(tty.get(), "\n");
    return error;
}

} // namespace vakifirma
