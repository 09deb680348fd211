/*
 * Plays a smart card towards vpcd, the virtual reader driver of pcscd, over a local TCP
 * connection. insert() connects, starts a thread running serve() and waits until pcscd reports the
 * card; remove() ends both and waits until the reader is empty. serve() answers length-prefixed
 * messages with the ATR, the responder's replies or fixed status words. A responder is called on
 * that I/O thread, which runs until stopServing() has joined it.
 */
#include "testbed/virtualcard.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <winscard.h>

namespace {

constexpr quint16 kFirstPort = 35963;

// An over-long answer to "get ATR": vpcd takes it for a card in the reader,
// but pcscd cannot power a card whose ATR exceeds MAX_ATR_SIZE, so it marks
// the card mute and every connection fails.
const QByteArray kUnusableAtr(MAX_ATR_SIZE + 7, '\x3b');

// Fills the whole buffer, since recv() may return a message in pieces. False means an error or a
// closed connection, which includes the shutdown() done by stopServing().
bool readAll(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        // vpcd writes a message's length and its payload apart; the payload
        // waits for the length's acknowledgement, which Linux would delay by
        // some 40 ms. Acknowledge at once (the kernel clears this every time).
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const ssize_t n = ::recv(fd, buffer + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Puts a two-byte length, high byte first, before the payload: the status word 6A 82 goes out as
// 00 02 6A 82. The payload must therefore not exceed 65535 bytes.
bool sendMessage(int fd, const QByteArray& payload)
{
    QByteArray message;
    message.append(static_cast<char>((payload.size() >> 8) & 0xFF));
    message.append(static_cast<char>(payload.size() & 0xFF));
    message.append(payload);
    std::size_t sent = 0;
    while (sent < static_cast<std::size_t>(message.size())) {
        // With MSG_NOSIGNAL a connection closed by vpcd gives an error here instead of a SIGPIPE,
        // which would end the process.
        const ssize_t n =
            ::send(fd, message.constData() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A PC/SC context of the test bed's own, released when it goes out of scope.
class PcscContext
{
public:
    PcscContext()
        : established(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) ==
                      SCARD_S_SUCCESS)
    {}
    ~PcscContext()
    {
        if (established)
            SCardReleaseContext(context);
    }
    // A copy would release the same context a second time.
    PcscContext(const PcscContext&) = delete;
    PcscContext& operator=(const PcscContext&) = delete;

    explicit operator bool() const { return established; }
    SCARDCONTEXT get() const { return context; }

private:
    // Must stay declared before established: that member's initialiser writes the handle here, and
    // in the opposite order the = 0 would overwrite it.
    SCARDCONTEXT context = 0;
    bool established;
};

} // namespace

VirtualCard::VirtualCard(QByteArray atr, int reader, Behaviour behaviour)
    : answerToReset(std::move(atr)), readerIndex(reader), behaviour(behaviour)
{}

// A card with a responder counts as Answering, so serve() sends its real ATR and waitForReader()
// expects a card that is not mute.
VirtualCard::VirtualCard(QByteArray atr, int reader, std::unique_ptr<CardResponder> responder)
    : answerToReset(std::move(atr)), readerIndex(reader), behaviour(Behaviour::Answering),
      responder(std::move(responder))
{}

// Destroying a std::thread that is still joinable ends the program, so an inserted card is removed
// first.
VirtualCard::~VirtualCard()
{
    if (isInserted())
        remove();
}

// The number is padded to two digits: reader 1 gives "Virtual PCD 00 01".
QString VirtualCard::readerName(int reader)
{
    return QString("Virtual PCD 00 %1").arg(reader, 2, 10, QLatin1Char('0'));
}

// Each reader has its own port, counted up from the first: reader 1 is on 35964.
quint16 VirtualCard::port(int reader)
{
    return static_cast<quint16>(kFirstPort + reader);
}

bool VirtualCard::vpcdAvailable(QString* why)
{
    PcscContext context;
    if (!context) {
        if (why)
            *why = "pcscd is not running (scripts/start-pcscd.sh starts it)";
        return false;
    }
    char names[2048] = {};
    DWORD size = sizeof names;
    if (SCardListReaders(context.get(), nullptr, names, &size) != SCARD_S_SUCCESS) {
        if (why)
            *why = "pcscd lists no reader: the vpcd driver (vsmartcard-vpcd) is missing";
        return false;
    }
    int found = 0;
    // PC/SC returns the names one after the other, each ending in a zero byte, and an empty name
    // closes the list.
    for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1) {
        if (QString::fromLatin1(name) == readerName(0) ||
            QString::fromLatin1(name) == readerName(1))
            ++found;
    }
    if (found != 2 && why)
        *why = "pcscd does not list the two vpcd readers";
    return found == 2;
}

bool VirtualCard::insert(int timeoutMs)
{
    if (isInserted())
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        lastError = QString("socket: %1").arg(std::strerror(errno));
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port(readerIndex));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // vpcd is the listening side and the card is its client, so this fails when the driver is not
    // loaded.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        lastError =
            QString("connect to vpcd port %1: %2").arg(port(readerIndex)).arg(std::strerror(errno));
        ::close(fd);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    socketFd = fd;
    // The thread gets its own copy of the descriptor and does not read socketFd, which belongs to
    // the calling thread.
    io = std::thread(&VirtualCard::serve, this, fd);
    if (!waitForReader(true, timeoutMs)) {
        // Undoes the insertion, so that a failed insert() leaves no thread or socket behind and
        // can be tried again.
        stopServing();
        waitForReader(false, timeoutMs);
        return false;
    }
    return true;
}

// The card is disconnected in either case; false says only that pcscd did not report the empty
// reader in time.
bool VirtualCard::remove(int timeoutMs)
{
    if (!isInserted())
        return true;
    stopServing();
    return waitForReader(false, timeoutMs);
}

void VirtualCard::stopServing()
{
    if (socketFd < 0)
        return;
    // Wakes the I/O thread out of recv(); vpcd sees the card removed.
    ::shutdown(socketFd, SHUT_RDWR);
    // Join before close: a descriptor closed earlier could be given out again while the thread
    // still uses its number. A thread that has already returned is still joinable and is collected
    // here.
    if (io.joinable())
        io.join();
    ::close(socketFd);
    socketFd = -1;
}

void VirtualCard::serve(int fd)
{
    for (;;) {
        unsigned char header[2];
        if (!readAll(fd, header, sizeof header))
            return;
        // High byte first: the header 01 05 announces 261 bytes.
        const std::size_t length = (std::size_t(header[0]) << 8) | header[1];
        QByteArray payload(static_cast<int>(length), '\0');
        if (length > 0 && !readAll(fd, reinterpret_cast<unsigned char*>(payload.data()), length))
            return;

        // The length tells the kinds apart: one byte is a control code, four or more are a command
        // for the card, and the rest is passed over without an answer.
        if (length == 1) {
            // Power off, on and reset need no answer; "get ATR" does.
            const auto control = static_cast<unsigned char>(payload[0]);
            if (control == 0x04) {
                const QByteArray& atr = behaviour == Behaviour::Mute ? kUnusableAtr : answerToReset;
                if (!sendMessage(fd, atr))
                    return;
            } else if (control <= 0x02 && responder) {
                responder->powerChanged();
            }
            continue;
        }
        if (length < 4)
            continue;
        if (responder) {
            if (!sendMessage(fd, responder->respond(payload)))
                return;
            continue;
        }
        // A card without applications: OpenSC then picks its driver by the
        // ATR alone, as it does for a real card of that kind.
        const bool select = static_cast<unsigned char>(payload[1]) == 0xA4;
        // The size is given because 6D 00 contains a zero byte, at which a plain string would end.
        if (!sendMessage(fd, select ? QByteArray("\x6A\x82", 2) : QByteArray("\x6D\x00", 2)))
            return;
    }
}

// Polls pcscd every 50 ms until the reader is in the wanted state. The deadline is checked after
// the query, so even a timeout of 0 looks once. A failed query is repeated until then too.
bool VirtualCard::waitForReader(bool present, int timeoutMs)
{
    PcscContext context;
    if (!context) {
        lastError = "pcscd is not reachable";
        return false;
    }
    // szReader only points into this array, so it has to outlive the loop.
    const QByteArray name = reader().toLatin1();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        SCARD_READERSTATE state{};
        state.szReader = name.constData();
        // UNAWARE with a timeout of 0 makes the call return the present state at once instead of
        // waiting for a change.
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        const LONG rv = SCardGetStatusChange(context.get(), 0, &state, 1);
        if (rv == SCARD_S_SUCCESS) {
            const DWORD bits = state.dwEventState;
            bool reached = false;
            if (!present)
                reached = (bits & SCARD_STATE_EMPTY) != 0;
            else if (behaviour == Behaviour::Mute)
                reached = (bits & SCARD_STATE_PRESENT) && (bits & SCARD_STATE_MUTE);
            else
                reached =
                    (bits & SCARD_STATE_PRESENT) && !(bits & SCARD_STATE_MUTE) && state.cbAtr > 0;
            if (reached)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            lastError = QString("pcscd did not report %1 %2 within %3 ms (state 0x%4)")
                            .arg(reader(), present ? "with the card" : "empty")
                            .arg(timeoutMs)
                            .arg(state.dwEventState, 0, 16);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
