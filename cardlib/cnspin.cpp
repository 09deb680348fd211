/*
 * Asks the card itself how many tries a PIN or PUK has left, over a short-lived connection of its
 * own. triesLeft opens a PC/SC context and a Connection, checks the card's ATR, then sends a
 * VERIFY command without data through statusWord and turns the status word into a count. A failure
 * at any step gives an empty result, which callers must keep apart from 0, a blocked secret.
 */
#include "cnspin.h"

#include <algorithm>
#include <array>

#include "cnsatr.h"
#include "pcschandles.h"

namespace kv::cns {

namespace {

// A connection that leaves the card as it is when it goes: the module's own
// connection, and the PIN it may have verified, must not see a reset.
class Connection
{
public:
    // Shared access lets this connection coexist with one the module already holds. A failed
    // connect leaves the handle at 0, which triesLeft tests and the destructor skips.
    Connection(SCARDCONTEXT context, const std::string& reader)
    {
        if (SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                         &protocol) != SCARD_S_SUCCESS)
            card = 0;
    }
    ~Connection()
    {
        if (card != 0)
            SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    // A copy would disconnect the same handle a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SCARDHANDLE get() const { return card; }
    DWORD activeProtocol() const { return protocol; }

    // Empty on failure, which hasOpenscShape then rejects, so no command is sent to an
    // unidentified card.
    QByteArray atr() const
    {
        std::array<unsigned char, MAX_ATR_SIZE> bytes{};
        DWORD length = bytes.size();
        DWORD state = 0;
        DWORD active = 0;
        DWORD nameLength = 0;
        if (SCardStatus(card, nullptr, &nameLength, &state, &active, bytes.data(), &length) !=
            SCARD_S_SUCCESS)
            return {};
        return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int>(std::min<DWORD>(length, bytes.size())));
    }

private:
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
};

// The status word of one command, 0 when it could not be sent.
unsigned int statusWord(const Connection& card, const std::array<unsigned char, 4>& command)
{
    // The header must name the protocol that SCardConnect negotiated, T=0 or T=1, so it cannot be
    // a constant.
    const SCARD_IO_REQUEST pci{card.activeProtocol(), sizeof(SCARD_IO_REQUEST)};
    // Room for 256 data bytes and the two status bytes.
    std::array<unsigned char, 258> answer{};
    DWORD length = answer.size();
    // The transaction keeps other connections from slipping commands in; it is ended before the
    // result is examined, so a failed transmit releases it too.
    if (SCardBeginTransaction(card.get()) != SCARD_S_SUCCESS)
        return 0;
    const LONG rv = SCardTransmit(card.get(), &pci, command.data(), command.size(), nullptr,
                                  answer.data(), &length);
    SCardEndTransaction(card.get(), SCARD_LEAVE_CARD);
    if (rv != SCARD_S_SUCCESS || length < 2)
        return 0;
    // The status word is the last two bytes, high byte first: 63 C3 becomes 0x63C3.
    return (answer[length - 2] << 8) | answer[length - 1];
}

} // namespace

std::optional<int> triesLeft(const std::string& reader, bool puk, bool signature)
{
    kv::pcsc::ScopedContext context("kvGetPinFlags");
    if (!context.established())
        return std::nullopt;
    // Declared after the context, so it is destroyed first and disconnects while the context still
    // exists.
    Connection card(context.get(), reader);
    if (card.get() == 0)
        return std::nullopt;
    const QByteArray atr = card.atr();
    if (!hasOpenscShape(atr))
        return std::nullopt;
    // Only the four header bytes go out: with no PIN attached, the command is a question. The last
    // byte selects the secret, for example 0x10 for the PIN, or 0x90 where the 0x80 bit is wanted.
    const unsigned int sw = statusWord(card, {0x00, 0x20, 0x00, pinReference(atr, puk, signature)});
    // The low four bits are the counter: 0x63C3 masks to 0x63C0 and gives 3.
    if ((sw & 0xFFF0) == 0x63C0)
        return static_cast<int>(sw & 0x0F);
    // This word means the secret is blocked, and it carries no counter.
    if (sw == 0x6983)
        return 0;
    // Any other word, including the 0 of a failed send, says nothing about the tries.
    return std::nullopt;
}

} // namespace kv::cns
