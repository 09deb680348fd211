// The PKCS#11 session of the library and the PIN operations on it. One
// module and one session at a time; every dialog opens, works and calls
// kvFinalize.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cardlib/kvP11.h"
#include "p11module.h"
#include "utility.h"

using kv::p11::checked;
using kv::p11::kNoSlot;
using kv::p11::Module;

namespace {

constexpr CK_FLAGS kReadOnlySession = CKF_SERIAL_SESSION;
constexpr CK_FLAGS kReadWriteSession = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// The CKA_ID the signing engine looks the key up by: text of at most 63
// characters (a key identifier as hexadecimal text of a SHA-1 needs 40).
char ckaId[64];

// Refuses an operation that needs an open session; logs it under `place`.
bool noSession(const char* place)
{
    if (kv::p11::module().sessionOpen())
        return false;
    logit(place, "not initialized");
    ErrNum = KVERR_NOT_INITIALIZED;
    return true;
}

// PIN buffers hold `length` digits and room for the terminating NUL the
// operations write. Without a buffer or with a negative length there is no
// place to write it.
bool badPinArgument(const char* pin, int length)
{
    return pin == nullptr || length < 0;
}

CK_UTF8CHAR_PTR pinBytes(char* pin)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(pin);
}

int refuseArguments()
{
    ErrNum = CKR_ARGUMENTS_BAD;
    return static_cast<int>(CKR_ARGUMENTS_BAD);
}

int loginAs(const char* place, CK_USER_TYPE user, char* pin, CK_ULONG length)
{
    Module& m = kv::p11::module();
    m.noteSecretSent();
    const CK_RV rv =
        checked(place, "C_Login", m.functions()->C_Login(m.session(), user, pinBytes(pin), length));
    ErrNum = rv;
    if (rv == CKR_OK)
        m.setLoggedIn(true);
    return static_cast<int>(rv);
}

// C_SetPIN with both texts as they are terminated; on failure the CK_RV also
// goes to ErrNum.
int setPin(const char* place, char* oldPin, char* newPin)
{
    Module& m = kv::p11::module();
    m.noteSecretSent();
    const CK_RV rv =
        checked(place, "C_SetPIN",
                m.functions()->C_SetPIN(m.session(), pinBytes(oldPin), std::strlen(oldPin),
                                        pinBytes(newPin), std::strlen(newPin)));
    if (rv != CKR_OK)
        ErrNum = rv;
    return static_cast<int>(rv);
}

} // namespace

int kvOpenSessionFromATRLite(char* reader, char* atrIni)
{
    ErrNum = 0;
    std::string module;
    if (kvGetPkcs11FromATR(reader ? reader : "", atrIni ? atrIni : "", module) != 0) {
        logit("kvOpenSessionFromATRLite", "errore kvGetPkcs11FromATR");
        ErrNum = KVERR_TOKEN_NOT_INSERTED;
        return -1;
    }
    return kvInitialize(reader, module.c_str(), 0);
}

int kvInitialize(const char* reader, const char* moduleName, int readOnly)
{
    const char* place = "kvInitialize";
    ErrNum = 0;
    Module& m = kv::p11::module();
    if (m.sessionOpen()) {
        logit(place, "libreria già inizializzata");
        ErrNum = KVERR_ALREADY_INITIALIZED;
        return 1;
    }
    // Every failure unloads the module and keeps the step's number.
    auto fail = [&m](unsigned long code) {
        m.release();
        ErrNum = code;
        return 1;
    };

    if (unsigned long code = m.load(moduleName, place, "errore dlsym pC_GetFunctionList"))
        return fail(code);
    CK_FUNCTION_LIST* p = m.functions();

    const CK_SLOT_ID chosen = kv::p11::findReaderSlot(p, reader, place);
    if (chosen == kNoSlot) {
        logit(place, "errore lettura slot");
        return fail(0);
    }

    CK_TOKEN_INFO token{};
    if (CK_RV rv = checked(place, "C_GetTokenInfo", p->C_GetTokenInfo(chosen, &token)))
        return fail(rv);

    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    const CK_FLAGS flags = readOnly ? kReadOnlySession : kReadWriteSession;
    if (CK_RV rv = checked(place, "C_OpenSession",
                           p->C_OpenSession(chosen, flags, nullptr, nullptr, &handle)))
        return fail(rv);

    m.adoptSession(chosen, handle, reader != nullptr ? reader : "");
    return 0;
}

int kvOpenSessionLite(const char* moduleName, int slot)
{
    // ErrNum is left alone until a failure.
    const char* place = "kvOpenSessionLite";
    Module& m = kv::p11::module();
    if (m.sessionOpen()) {
        logit(place, "libreria già inizializzata");
        ErrNum = KVERR_ALREADY_INITIALIZED;
        return -1;
    }

    // On failure the module stays loaded: the caller ends with kvFinalize.
    if (unsigned long code = m.load(moduleName, place, "errore pC_GetFunctionList")) {
        ErrNum = code;
        return -1;
    }

    const auto slotId = static_cast<CK_SLOT_ID>(slot);
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    if (CK_RV rv = checked(
            place, "C_OpenSession",
            m.functions()->C_OpenSession(slotId, kReadWriteSession, nullptr, nullptr, &handle))) {
        ErrNum = rv;
        return -1;
    }
    m.adoptSession(slotId, handle);
    return 0;
}

unsigned long kvGetSlot()
{
    ErrNum = 0;
    const Module& m = kv::p11::module();
    if (!m.sessionOpen()) {
        logit("kvGetSlot", "Token not initialized");
        ErrNum = KVERR_NOT_INITIALIZED;
        return kNoSlot;
    }
    return m.slot();
}

int kvGetReaderSlots(std::vector<unsigned long>& readerSlots)
{
    const char* place = "kvGetReaderSlots";
    ErrNum = 0;
    readerSlots.clear();
    if (noSession(place))
        return -1;
    const Module& m = kv::p11::module();
    if (!m.reader().empty()) {
        for (CK_SLOT_ID slot : kv::p11::findReaderSlots(m.functions(), m.reader().c_str(), place))
            readerSlots.push_back(slot);
    }
    // The session's own slot is the reader's even when the module no longer
    // lists it so (a card pulled out meanwhile): the caller's next call says
    // what is wrong.
    if (std::find(readerSlots.begin(), readerSlots.end(), m.slot()) == readerSlots.end())
        readerSlots.insert(readerSlots.begin(), m.slot());
    return 0;
}

int kvUseSlot(unsigned long slot)
{
    const char* place = "kvUseSlot";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    Module& m = kv::p11::module();
    if (m.slot() == slot)
        return 0;
    CK_SESSION_INFO info{};
    if (CK_RV rv = checked(place, "C_GetSessionInfo",
                           m.functions()->C_GetSessionInfo(m.session(), &info))) {
        ErrNum = rv;
        return static_cast<int>(rv);
    }
    const CK_FLAGS flags = (info.flags & CKF_RW_SESSION) ? kReadWriteSession : kReadOnlySession;
    const std::string reader = m.reader();
    m.closeSession();
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    if (CK_RV rv = checked(place, "C_OpenSession",
                           m.functions()->C_OpenSession(slot, flags, nullptr, nullptr, &handle))) {
        ErrNum = rv;
        return static_cast<int>(rv);
    }
    m.adoptSession(slot, handle, reader);
    return 0;
}

int kvCNSToBeActivatedLite(long slot)
{
    const char* place = "kvCNSToBeActivatedLite";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    CK_TOKEN_INFO token{};
    if (CK_RV rv = checked(
            place, "C_GetTokenInfo",
            kv::p11::module().functions()->C_GetTokenInfo(static_cast<CK_SLOT_ID>(slot), &token))) {
        ErrNum = rv;
        return -1;
    }
    return (token.flags & CKF_USER_PIN_INITIALIZED) ? 0 : 1;
}

int kvLogin(char* pin)
{
    const char* place = "kvLogin";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    if (badPinArgument(pin, 0))
        return refuseArguments();
    return loginAs(place, CKU_USER, pin, std::strlen(pin));
}

int kvLoginSO(char* pin, int length)
{
    const char* place = "kvLoginSO";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    if (badPinArgument(pin, length))
        return refuseArguments();
    pin[length] = '\0';
    return loginAs(place, CKU_SO, pin, static_cast<CK_ULONG>(length));
}

int kvInitPin(char* pin, int length)
{
    const char* place = "kvInitPin";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    if (badPinArgument(pin, length))
        return refuseArguments();
    pin[length] = '\0';
    Module& m = kv::p11::module();
    m.noteSecretSent();
    const CK_RV rv = checked(
        place, "C_InitPIN", m.functions()->C_InitPIN(m.session(), pinBytes(pin), std::strlen(pin)));
    if (rv != CKR_OK)
        ErrNum = rv;
    return static_cast<int>(rv);
}

int kvSetPin(char* oldPin, int oldLength, char* newPin, int newLength)
{
    const char* place = "kvSetPin";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    if (badPinArgument(oldPin, oldLength) || badPinArgument(newPin, newLength))
        return refuseArguments();
    oldPin[oldLength] = '\0';
    newPin[newLength] = '\0';
    return setPin(place, oldPin, newPin);
}

int kvChangePIN(char* oldPin, char* newPin)
{
    const char* place = "kvChangePIN";
    ErrNum = 0;
    Module& m = kv::p11::module();
    if (m.functions() == nullptr) {
        logit(place, "not initialized");
        ErrNum = KVERR_NOT_INITIALIZED;
        return 1;
    }
    if (badPinArgument(oldPin, 0) || badPinArgument(newPin, 0))
        return refuseArguments();
    return setPin(place, oldPin, newPin);
}

int kvLogout()
{
    const char* place = "kvLogout";
    ErrNum = 0;
    Module& m = kv::p11::module();
    if (m.functions() == nullptr) {
        ErrNum = KVERR_NOT_INITIALIZED;
        return 1;
    }
    if (CK_RV rv = checked(place, "C_Logout", m.functions()->C_Logout(m.session()))) {
        ErrNum = rv;
        return 1;
    }
    m.setLoggedIn(false);
    return 0;
}

int kvFinalize()
{
    // Closes the session only when one was opened, and finalises the module
    // only when the library's own C_Initialize succeeded: a module that was
    // already initialised by someone else in the process keeps its state.
    ErrNum = 0;
    kv::p11::module().release();
    return 0;
}

int kvCheckSmartCard(char* slotDescription, char* manufacturer, char* model, char* serial)
{
    const char* place = "kvCheckSmartCard";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    const Module& m = kv::p11::module();

    CK_SLOT_INFO slotInfo{};
    if (CK_RV rv =
            checked(place, "C_GetSlotInfo", m.functions()->C_GetSlotInfo(m.slot(), &slotInfo))) {
        ErrNum = rv;
        return -1;
    }
    CK_TOKEN_INFO token{};
    if (CK_RV rv =
            checked(place, "C_GetTokenInfo", m.functions()->C_GetTokenInfo(m.slot(), &token))) {
        ErrNum = rv;
        return -1;
    }

    // The fields are blank-padded, not terminated; each caller buffer has one
    // byte more for the NUL.
    auto copyField = [](char* to, const unsigned char* from, std::size_t size) {
        if (to != nullptr)
            kv::copyBounded(to, size + 1, reinterpret_cast<const char*>(from), size);
    };
    copyField(slotDescription, slotInfo.slotDescription, sizeof slotInfo.slotDescription);
    copyField(manufacturer, token.manufacturerID, sizeof token.manufacturerID);
    copyField(model, token.model, sizeof token.model);
    copyField(serial, token.serialNumber, sizeof token.serialNumber);
    return 0;
}

int kvGetTokenInfo(CK_TOKEN_INFO& info)
{
    const char* place = "kvGetTokenInfo";
    ErrNum = 0;
    if (noSession(place))
        return -1;
    const Module& m = kv::p11::module();
    const CK_RV rv =
        checked(place, "C_GetTokenInfo", m.functions()->C_GetTokenInfo(m.slot(), &info));
    if (rv != CKR_OK)
        ErrNum = rv;
    return static_cast<int>(rv);
}

bool IsTokenPresent(unsigned long slot)
{
    // ErrNum is not touched.
    CK_FUNCTION_LIST* p = kv::p11::module().functions();
    if (p == nullptr)
        return false;
    CK_SLOT_INFO info{};
    if (checked("IsTokenPresent", "C_GetSlotInfo", p->C_GetSlotInfo(slot, &info)))
        return false;
    return (info.flags & CKF_TOKEN_PRESENT) != 0;
}

unsigned long kvGetSlotLite(char* reader, char* atrIni)
{
    const char* place = "kvGetSlotLite";
    ErrNum = 0;
    std::string moduleName;
    if (kvGetPkcs11FromATR(reader ? reader : "", atrIni ? atrIni : "", moduleName) != 0) {
        logit(place, "errore kvGetPkcs11FromATR");
        return kNoSlot;
    }

    // Loaded only for the search; the owner unloads it on the way out.
    Module searchModule;
    if (unsigned long code =
            searchModule.load(moduleName.c_str(), place, "errore dlsym pC_GetFunctionList")) {
        ErrNum = code;
        return kNoSlot;
    }
    const CK_SLOT_ID found = kv::p11::findReaderSlot(searchModule.functions(), reader, place);
    if (found == kNoSlot)
        logit(place, "errore lettura slot");
    return found;
}

void setCKAID(char* id)
{
    // A longer identifier is refused rather than cut, since a shortened
    // CKA_ID could name another key; the stored one is emptied, so that no
    // earlier identifier stays in use for the refused one.
    const char* text = id != nullptr ? id : "";
    if (!kv::copyBounded(ckaId, sizeof ckaId, text, strnlen(text, sizeof ckaId)))
        logit("setCKAID", "CKA_ID troppo lungo, rifiutato: identificativo svuotato");
}

char* getCKAID()
{
    return ckaId;
}
