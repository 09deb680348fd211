// PC/SC reader access: the list of readers, whether a card sits in a reader,
// and the card's ATR as lower-case hexadecimal text.
#include "cardlib/kvP11.h"
#include "pcschandles.h"
#include "utility.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

static_assert(std::is_same_v<SCARDHANDLE, long>, "connectCard hands card handles out as long");

namespace kv::pcsc {

SCARDCONTEXT hContext = 0;

ScopedContext::ScopedContext(const char* place) : place(place), previous(hContext)
{
    result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (result != SCARD_S_SUCCESS) {
        logit(place, kv::pcscFailure("SCardEstablishContext", errorCode(result)));
        context = 0;
        return;
    }
    hContext = context;
}

ScopedContext::~ScopedContext()
{
    if (!established())
        return;
    const LONG rv = SCardReleaseContext(context);
    if (rv != SCARD_S_SUCCESS)
        logit(place, kv::pcscFailure("SCardReleaseContext", errorCode(rv)));
    hContext = previous;
}

CardConnection::~CardConnection()
{
    if (card != 0)
        disconnectCard(&card);
}

} // namespace kv::pcsc

using kv::pcsc::errorCode;
using kv::pcsc::hContext;

namespace {

// The library's code for "no PC/SC context": -1 in the 32 bits that error
// numbers have, whatever the width of unsigned long.
constexpr unsigned long kNoContext = 0xFFFFFFFFul;

void failPcsc(const char* place, const char* call, LONG rv)
{
    logit(place, kv::pcscFailure(call, errorCode(rv)));
    ErrNum = errorCode(rv);
}

// One request to pcscd reads a list of up to 2048 bytes: every list that
// pcsc-lite makes but the fullest, 16 readers (PCSCLITE_MAX_READERS_CONTEXTS)
// whose names all take the 128 bytes of MAX_READERNAME, plus the closing NUL.
// A longer list is read again at the size PC/SC asks for.
constexpr DWORD kFirstListSize = 16 * 128;

// Gives `buffer` room for `size` bytes; false, logged with ErrNum 1, when
// memory runs out.
bool sizeListBuffer(const char* place, std::vector<char>& buffer, DWORD size)
{
    try {
        buffer.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        logit(place, "malloc mszReaders == NULL");
        ErrNum = 1;
        return false;
    }
    return true;
}

// Reads the names of the readers of `context` in the order PC/SC reports
// them. 0 on success; 1 with ErrNum set and the failure logged under `place`.
int listReaderNames(const char* place, SCARDCONTEXT context, std::vector<std::string>& names)
{
    std::vector<char> multiString;
    DWORD size = kFirstListSize;
    if (!sizeListBuffer(place, multiString, size))
        return 1;
    LONG rv = SCardListReaders(context, nullptr, multiString.data(), &size);
    if (rv == static_cast<LONG>(SCARD_E_INSUFFICIENT_BUFFER)) {
        // Too long for one request: ask for the size, then read.
        size = 0;
        rv = SCardListReaders(context, nullptr, nullptr, &size);
        if (rv != SCARD_S_SUCCESS) {
            failPcsc(place, "SCardListReaders", rv);
            return 1;
        }
        if (size == 0)
            return 0;
        if (!sizeListBuffer(place, multiString, size))
            return 1;
        rv = SCardListReaders(context, nullptr, multiString.data(), &size);
    }
    if (rv != SCARD_S_SUCCESS) {
        failPcsc(place, "SCardListReaders", rv);
        return 1;
    }

    // Names separated by NUL and ended by an empty name; never read past
    // what PC/SC said it wrote.
    const std::size_t end = std::min<std::size_t>(size, multiString.size());
    std::size_t pos = 0;
    while (pos < end && multiString[pos] != '\0') {
        const std::size_t length = strnlen(&multiString[pos], end - pos);
        names.emplace_back(&multiString[pos], length);
        pos += length + 1;
    }
    return 0;
}

// pcsc-lite keeps a count of card events in the upper 16 bits of the event
// state and, when the state is the one the caller gave, waits out the
// time-out and answers SCARD_E_TIMEOUT. An empty reader therefore comes back
// as EMPTY plus a counter once any card has come and gone, often with the
// time-out code: only the state bits tell whether the reader is empty.
bool readerIsEmpty(LONG rv, DWORD eventState)
{
    if (rv != SCARD_S_SUCCESS && rv != static_cast<LONG>(SCARD_E_TIMEOUT))
        return false;
    const DWORD stateBits = eventState & 0xFFFFu & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    return stateBits == SCARD_STATE_EMPTY;
}

std::string hexText(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace

int kvGetReaderName(char* readers, long* length)
{
    static const char place[] = "kvGetReaderName";
    ErrNum = 0;
    if (readers == nullptr || length == nullptr || *length <= 0) {
        logit(place, "no buffer for the reader list");
        ErrNum = KVERR_BAD_ARGUMENT;
        return 1;
    }
    const auto capacity = static_cast<std::size_t>(*length);

    kv::pcsc::ScopedContext context(place);
    if (!context.established()) {
        ErrNum = errorCode(context.code());
        return 1;
    }
    std::vector<std::string> names;
    if (listReaderNames(place, context.get(), names) != 0)
        return 1;

    std::string list;
    for (const std::string& name : names) {
        if (!list.empty())
            list += '|';
        list += name;
    }
    if (list.empty())
        return -1;

    if (!kv::copyBounded(readers, capacity, list.data(), list.size())) {
        // Refused whole rather than cut: a cut list would offer a reader
        // name that does not exist. The caller learns the size it needs.
        logit(place, QString("reader list of %1 bytes does not fit a buffer of %2 bytes")
                         .arg(list.size() + 1)
                         .arg(capacity));
        ErrNum = KVERR_BUFFER_OVERFLOW;
        *length = static_cast<long>(list.size() + 1);
        return 1;
    }
    *length = static_cast<long>(list.size());
    return 0;
}

int kvGetReaders(std::vector<std::string>& readers, bool withCardOnly)
{
    static const char place[] = "kvGetReaders";
    ErrNum = 0;
    kv::pcsc::ScopedContext context(place);
    if (!context.established()) {
        ErrNum = errorCode(context.code());
        return 1;
    }
    std::vector<std::string> names;
    if (listReaderNames(place, context.get(), names) != 0)
        return 1;

    for (const std::string& name : names) {
        std::string atrText;
        if (!withCardOnly || scInserted(name, atrText))
            readers.push_back(name);
    }
    return 0;
}

bool scInserted(const std::string& reader, std::string& atrText)
{
    static const char place[] = "scInserted";
    ErrNum = 0;
    // Held whole: PC/SC names (up to 127 bytes) do not always fit the 64
    // bytes that older callers reserved, and a cut name names no reader.
    std::string readerName = reader;

    kv::pcsc::ScopedContext context(place);
    if (!context.established()) {
        ErrNum = errorCode(context.code());
        return false;
    }

    kv::pcsc::CardConnection card;
    if (connectCard(card.handle(), readerName.data()) != 0) {
        atrText.clear();
        return false;
    }

    // MAX_ATR_SIZE (33) bytes: the longest ATR that ISO 7816-3 allows.
    unsigned char atr[MAX_ATR_SIZE] = {};
    DWORD atrLength = sizeof atr;
    char statusName[512] = {};
    DWORD statusNameLength = sizeof statusName;
    DWORD state = 0;
    DWORD protocol = 0;
    const LONG rv =
        SCardStatus(card.get(), statusName, &statusNameLength, &state, &protocol, atr, &atrLength);
    if (rv != SCARD_S_SUCCESS) {
        failPcsc(place, "SCardStatus", rv);
        return false;
    }
    atrText = hexText(atr, std::min<std::size_t>(atrLength, sizeof atr));
    return true;
}

int connectCard(long* card, char* reader)
{
    static const char place[] = "connectCard";
    ErrNum = 0;
    if (hContext == 0) {
        logit(place, "!hContext");
        ErrNum = kNoContext;
        return -1;
    }
    if (card == nullptr || reader == nullptr) {
        logit(place, "no reader name or no card handle");
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }

    SCARD_READERSTATE readerState{};
    readerState.szReader = reader;
    readerState.dwCurrentState = SCARD_STATE_EMPTY;
    LONG rv = SCardGetStatusChange(hContext, 1000, &readerState, 1);
    if (readerIsEmpty(rv, readerState.dwEventState)) {
        logit(place, "SCARD_STATE_EMPTY");
        return -1;
    }
    if (rv != SCARD_S_SUCCESS) {
        failPcsc(place, "SCardGetStatusChange", rv);
        return -1;
    }

    SCARDHANDLE handle = 0;
    DWORD activeProtocol = 0;
    rv = SCardConnect(hContext, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                      &handle, &activeProtocol);
    if (rv != SCARD_S_SUCCESS) {
        failPcsc(place, "SCardConnect", rv);
        return -1;
    }
    *card = handle;
    return 0;
}

int disconnectCard(long* card)
{
    if (card == nullptr || *card == 0)
        return -1;
    const LONG rv = SCardDisconnect(static_cast<SCARDHANDLE>(*card), SCARD_RESET_CARD);
    *card = 0;
    if (rv != SCARD_S_SUCCESS) {
        logit("disconnectCard", kv::pcscFailure("SCardDisconnect", errorCode(rv)));
        return -1;
    }
    return 0;
}
