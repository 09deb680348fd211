// The loaded PKCS#11 module of the library: one owner for the dlopen handle,
// the function list and the session opened through it. Internal to cardlib.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace kv::p11 {

// "No slot": the value the slot queries answer with when none fits.
constexpr CK_SLOT_ID kNoSlot = 0xFFFFFFFFUL;

struct LibraryCloser
{
    void operator()(void* handle) const noexcept;
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

class Module
{
public:
    Module() = default;
    ~Module() { release(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the shared object with immediate binding, fetches its function
    // list and initialises it. Each failure is logged under `place` (a missing
    // entry point with `missingEntryText`). Returns 0, or the number for
    // ErrNum: KVERR_DLOPEN (also for a null or empty path), KVERR_DLSYM or the
    // module's CK_RV. What was loaded before a failure stays loaded until
    // release() or the next load().
    unsigned long load(const char* path, const char* place, const char* missingEntryText);

    // Closes the session if one is open, finalises the module only if this
    // owner's own C_Initialize succeeded, and unloads it; results are
    // ignored. A module that answered C_Initialize with an error (notably
    // CKR_CRYPTOKI_ALREADY_INITIALIZED) is someone else's to finalise: doing
    // it here would pull the module out from under that user, whose sessions
    // would all be gone. Harmless when nothing is loaded.
    void release() noexcept;

    // Remembers the session opened on `slotId`, and the reader of the card
    // it was opened for (empty for the token).
    void adoptSession(CK_SLOT_ID slotId, CK_SESSION_HANDLE handle, std::string reader = {});
    // Closes the open session (the login goes with it); the module and the
    // reader stay, for a session on another of the reader's slots.
    void closeSession() noexcept;

    bool loaded() const { return library != nullptr; }
    // Null until C_GetFunctionList has answered with a list.
    CK_FUNCTION_LIST* functions() const { return list; }
    CK_SESSION_HANDLE session() const { return sessionHandle; }
    CK_SLOT_ID slot() const { return slotId; }
    bool sessionOpen() const { return open; }
    bool loggedIn() const { return logged; }
    // Whether a PIN, PUK or new PIN was handed to the module in this session:
    // from then on the module may hold the card for itself (OpenSC's
    // lock_login), and what it reports of the counters is what the card
    // answered.
    bool secretSent() const { return sentSecret; }
    void noteSecretSent() { sentSecret = true; }
    // Whether the module loaded is OpenSC's.
    bool isOpensc() const { return opensc; }
    // The reader of the card of the open session; empty for the token.
    const std::string& reader() const { return readerName; }
    void setLoggedIn(bool value) { logged = value; }

private:
    // The file the loader found for the module (its search resolves a bare
    // name); empty when unknown.
    std::string loadedPath() const;

    LibraryHandle library;
    CK_FUNCTION_LIST* list = nullptr;
    bool moduleInitialized = false;
    CK_SESSION_HANDLE sessionHandle = CK_INVALID_HANDLE;
    CK_SLOT_ID slotId = kNoSlot;
    bool open = false;
    bool logged = false;
    bool opensc = false;
    bool sentSecret = false;
    std::string readerName;
};

// The library's one module. Never destroyed: at exit the module is left as it
// is, since finalising a vendor module from a static destructor races with
// the module's own teardown.
Module& module();

// The first slot, in the module's order, that holds a token and whose
// description (trailing blanks removed) occurs in the reader name; an empty
// description matches every reader. kNoSlot when none does. Failed calls
// are logged under `place`.
CK_SLOT_ID findReaderSlot(CK_FUNCTION_LIST* functions, const char* reader, const char* place);

// Every slot findReaderSlot would take for the reader, in the module's
// order: a module may make one token for each PIN of a card (OpenSC does),
// and only the first is findReaderSlot's.
std::vector<CK_SLOT_ID> findReaderSlots(CK_FUNCTION_LIST* functions, const char* reader,
                                        const char* place);

// Logs "<call>, retcode: 0x0<rv>" under `place` when rv is not CKR_OK.
// Returns rv, so that a call and its log line read as one expression.
CK_RV checked(const char* place, const char* call, CK_RV rv);

} // namespace kv::p11
