// Owners of the PC/SC resources of the library: the context that each
// reader operation establishes and the card handle of a connection. Internal
// to the card library.
#pragma once

#include <cstdint>

#include <winscard.h>

#include <QString>

namespace kv::pcsc {

// The process-wide PC/SC context: the one that the running reader operation
// established, 0 when none is open. connectCard works inside it.
extern SCARDCONTEXT hContext;

// A PC/SC return code as the error number keeps it (the 32 bits of the code,
// whatever the width of LONG on this platform).
inline unsigned long errorCode(LONG rv)
{
    return static_cast<unsigned long>(static_cast<std::uint32_t>(rv));
}

// Establishes a context with system scope and makes it the process-wide one
// for its lifetime; releases it and puts the previous one back when it goes
// out of scope, so that no released handle is left behind in hContext.
class ScopedContext
{
public:
    // `place` names the operation in the log lines of a failed release.
    explicit ScopedContext(const char* place);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

    bool established() const { return result == SCARD_S_SUCCESS; }
    // The return code of SCardEstablishContext.
    LONG code() const { return result; }
    SCARDCONTEXT get() const { return context; }

private:
    const char* place;
    SCARDCONTEXT context = 0;
    SCARDCONTEXT previous = 0;
    LONG result = SCARD_E_NO_SERVICE;
};

// A card handle obtained by connectCard; disconnected (with a reset) when it
// goes out of scope unless already disconnected.
class CardConnection
{
public:
    CardConnection() = default;
    ~CardConnection();
    CardConnection(const CardConnection&) = delete;
    CardConnection& operator=(const CardConnection&) = delete;

    long* handle() { return &card; }
    SCARDHANDLE get() const { return static_cast<SCARDHANDLE>(card); }

private:
    long card = 0;
};

} // namespace kv::pcsc
