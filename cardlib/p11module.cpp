#include "p11module.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "cardlib/kvP11.h"
#include "cardlib_internal/p11state.h"
#include "openscconf.h"
#include "utility.h"

namespace kv::p11 {

void LibraryCloser::operator()(void* handle) const noexcept
{
    dlclose(handle);
}

unsigned long Module::load(const char* path, const char* place, const char* missingEntryText)
{
    // A module left loaded by an earlier failed open is finalised and
    // unloaded, never reused half-initialised.
    release();
    // dlopen takes a null or empty name for the main program itself, which
    // is no module: refuse it as a module that cannot be loaded.
    if (path == nullptr || *path == '\0') {
        logit(place, "dlopen, error: nessun modulo indicato");
        return KVERR_DLOPEN;
    }
    library.reset(dlopen(path, RTLD_NOW));
    if (!library) {
        const char* reason = dlerror();
        logit(place,
              QString("dlopen, error: %1").arg(QString::fromLocal8Bit(reason ? reason : "")));
        return KVERR_DLOPEN;
    }

    auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(library.get(), "C_GetFunctionList"));
    if (getFunctionList == nullptr) {
        logit(place, missingEntryText);
        return KVERR_DLSYM;
    }

    CK_FUNCTION_LIST* candidate = nullptr;
    if (CK_RV rv = checked(place, "pC_GetFunctionList", getFunctionList(&candidate)))
        return rv;
    // A module that reports success without a list would have every later
    // call jump through a null pointer.
    if (candidate == nullptr) {
        logit(place, "pC_GetFunctionList, lista delle funzioni assente");
        return CKR_GENERAL_ERROR;
    }
    list = candidate;

    // OpenSC reads its configuration while it initialises.
    std::optional<kv::opensc::UnblockConfiguration> unblocking;
    opensc = kv::opensc::isOpenscModule(loadedPath());
    if (opensc)
        unblocking.emplace();
    if (CK_RV rv = checked(place, "C_Initialize", list->C_Initialize(nullptr)))
        return rv;
    moduleInitialized = true;
    return 0;
}

std::string Module::loadedPath() const
{
    link_map* map = nullptr;
    if (!library || dlinfo(library.get(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr)
        return {};
    return map->l_name;
}

void Module::release() noexcept
{
    if (list != nullptr) {
        if (open)
            list->C_CloseSession(sessionHandle);
        // Only what this owner initialised is finalised: a module that
        // answered "already initialised" belongs to someone else.
        if (moduleInitialized)
            list->C_Finalize(nullptr);
    }
    list = nullptr;
    moduleInitialized = false;
    sessionHandle = CK_INVALID_HANDLE;
    open = false;
    logged = false;
    opensc = false;
    sentSecret = false;
    readerName.clear();
    library.reset();
}

void Module::adoptSession(CK_SLOT_ID slot, CK_SESSION_HANDLE handle, std::string reader)
{
    readerName = std::move(reader);
    sentSecret = false;
    slotId = slot;
    sessionHandle = handle;
    open = true;
}

void Module::closeSession() noexcept
{
    if (list != nullptr && open)
        list->C_CloseSession(sessionHandle);
    sessionHandle = CK_INVALID_HANDLE;
    open = false;
    logged = false;
}

namespace {

// Storage for an object whose destructor must never run.
template <typename T> class NoDestructor
{
public:
    NoDestructor() { ::new (static_cast<void*>(storage)) T(); }
    T& get() { return *std::launder(reinterpret_cast<T*>(storage)); }

private:
    alignas(T) unsigned char storage[sizeof(T)];
};

// Slots that hold a token, in the module's order. A failed count is only
// logged: the list is still asked for, into no room, so that its failure is
// logged too. The result never holds more entries than the module wrote.
std::vector<CK_SLOT_ID> slotsWithToken(CK_FUNCTION_LIST* functions, const char* place)
{
    CK_ULONG count = 0;
    if (checked(place, "C_GetSlotList FALSE", functions->C_GetSlotList(CK_FALSE, nullptr, &count)))
        count = 0;

    std::vector<CK_SLOT_ID> ids;
    try {
        ids.resize(count);
    } catch (const std::exception&) {
        logit(place, "C_GetSlotList, memoria insufficiente");
        return {};
    }
    // With zero room the list pointer must still be a real one: a null list
    // asks the module for the count instead of the slots.
    CK_SLOT_ID noRoom = 0;
    CK_SLOT_ID* room = count > 0 ? ids.data() : &noRoom;
    CK_ULONG filled = count;
    if (checked(place, "C_GetSlotList TRUE", functions->C_GetSlotList(CK_TRUE, room, &filled)))
        filled = 0;
    ids.resize(std::min<CK_ULONG>(filled, count));
    return ids;
}

// The description as the module's blank-padded field holds it, without the
// trailing white space (and without anything after a NUL some modules pad
// with).
std::string_view trimmedDescription(const CK_SLOT_INFO& info)
{
    const char* text = reinterpret_cast<const char*>(info.slotDescription);
    std::size_t length = strnlen(text, sizeof info.slotDescription);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1])))
        --length;
    return {text, length};
}

// Whether the token of `slot` is one of the reader's; failed calls are
// logged under `place`.
bool inReader(CK_FUNCTION_LIST* functions, CK_SLOT_ID slot, std::string_view reader,
              const char* place)
{
    CK_SLOT_INFO info{};
    if (checked(place, "C_GetSlotInfo", functions->C_GetSlotInfo(slot, &info)))
        return false;
    if ((info.flags & CKF_TOKEN_PRESENT) == 0)
        return false;
    return reader.find(trimmedDescription(info)) != std::string_view::npos;
}

} // namespace

Module& module()
{
    static NoDestructor<Module> instance;
    return instance.get();
}

CK_SLOT_ID findReaderSlot(CK_FUNCTION_LIST* functions, const char* reader, const char* place)
{
    const std::string_view readerName = reader != nullptr ? reader : "";
    for (CK_SLOT_ID candidate : slotsWithToken(functions, place)) {
        if (inReader(functions, candidate, readerName, place))
            return candidate;
    }
    return kNoSlot;
}

std::vector<CK_SLOT_ID> findReaderSlots(CK_FUNCTION_LIST* functions, const char* reader,
                                        const char* place)
{
    const std::string_view readerName = reader != nullptr ? reader : "";
    std::vector<CK_SLOT_ID> found;
    for (CK_SLOT_ID candidate : slotsWithToken(functions, place)) {
        if (inReader(functions, candidate, readerName, place))
            found.push_back(candidate);
    }
    return found;
}

CK_RV checked(const char* place, const char* call, CK_RV rv)
{
    if (rv != CKR_OK)
        logit(place, kv::p11Failure(call, rv));
    return rv;
}

// ------------------------------------------------ accessors of p11state.h

CK_FUNCTION_LIST* functions()
{
    return module().functions();
}

CK_SESSION_HANDLE session()
{
    return module().session();
}

CK_SLOT_ID slot()
{
    return module().slot();
}

bool sessionOpen()
{
    return module().sessionOpen();
}

bool loggedIn()
{
    return module().loggedIn();
}

bool moduleLoaded()
{
    return module().loaded();
}

} // namespace kv::p11
