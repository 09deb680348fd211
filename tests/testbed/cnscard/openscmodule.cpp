#include "openscmodule.h"

#include <dlfcn.h>

QString OpenscModule::path()
{
    return "/usr/lib/x86_64-linux-gnu/pkcs11/opensc-pkcs11.so";
}

OpenscModule::OpenscModule()
{
    library = dlopen(path().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        lastError = QString("%1 cannot be loaded (package opensc-pkcs11): %2")
                        .arg(path(), QString::fromLocal8Bit(dlerror()));
        return;
    }
    const auto getList =
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    if (!getList || getList(&functions) != CKR_OK) {
        functions = nullptr;
        lastError = path() + " has no function list";
    }
}

OpenscModule::~OpenscModule()
{
    finalize();
    if (library)
        dlclose(library);
}

CK_RV OpenscModule::initialize()
{
    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = functions->C_Initialize(&arguments);
    initialized = rv == CKR_OK;
    return rv;
}

void OpenscModule::finalize()
{
    if (initialized)
        functions->C_Finalize(nullptr);
    initialized = false;
}

std::vector<CK_SLOT_ID> OpenscModule::slotsWithToken() const
{
    CK_ULONG count = 0;
    if (functions->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
        return {};
    std::vector<CK_SLOT_ID> present(count);
    if (functions->C_GetSlotList(CK_TRUE, present.data(), &count) != CKR_OK)
        return {};
    present.resize(count);
    return present;
}

CK_TOKEN_INFO OpenscModule::tokenInfo(CK_SLOT_ID slot) const
{
    CK_TOKEN_INFO info{};
    if (functions->C_GetTokenInfo(slot, &info) != CKR_OK)
        info = CK_TOKEN_INFO{};
    return info;
}

QString OpenscModule::slotDescription(CK_SLOT_ID slot) const
{
    CK_SLOT_INFO info{};
    if (functions->C_GetSlotInfo(slot, &info) != CKR_OK)
        return {};
    return text(info.slotDescription, sizeof info.slotDescription);
}

QString OpenscModule::text(const CK_UTF8CHAR* field, int size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(field), size).trimmed();
}

P11Session::P11Session(const OpenscModule& module, CK_SLOT_ID slot) : p11(module.p11())
{
    opened =
        p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
}

P11Session::~P11Session()
{
    if (opened == CKR_OK)
        p11->C_CloseSession(session);
}

namespace {

CK_UTF8CHAR_PTR bytes(const QByteArray& pin)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.constData()));
}

} // namespace

CK_RV P11Session::login(CK_USER_TYPE user, const QByteArray& pin)
{
    return p11->C_Login(session, user, bytes(pin), static_cast<CK_ULONG>(pin.size()));
}

CK_RV P11Session::logout()
{
    return p11->C_Logout(session);
}

CK_RV P11Session::initPin(const QByteArray& pin)
{
    return p11->C_InitPIN(session, bytes(pin), static_cast<CK_ULONG>(pin.size()));
}

CK_RV P11Session::setPin(const QByteArray& oldPin, const QByteArray& newPin)
{
    return p11->C_SetPIN(session, bytes(oldPin), static_cast<CK_ULONG>(oldPin.size()),
                         bytes(newPin), static_cast<CK_ULONG>(newPin.size()));
}

std::vector<CK_OBJECT_HANDLE> P11Session::find(CK_OBJECT_CLASS objectClass)
{
    CK_ATTRIBUTE templ{CKA_CLASS, &objectClass, sizeof objectClass};
    std::vector<CK_OBJECT_HANDLE> objects;
    if (p11->C_FindObjectsInit(session, &templ, 1) != CKR_OK)
        return objects;
    CK_OBJECT_HANDLE batch[16];
    CK_ULONG count = 0;
    while (p11->C_FindObjects(session, batch, 16, &count) == CKR_OK && count > 0)
        objects.insert(objects.end(), batch, batch + count);
    p11->C_FindObjectsFinal(session);
    return objects;
}

QByteArray P11Session::value(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    QByteArray value(static_cast<int>(attribute.ulValueLen), '\0');
    attribute.pValue = value.data();
    if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK)
        return {};
    return value;
}

CK_RV P11Session::sign(CK_MECHANISM_TYPE type, const QByteArray& data, QByteArray* signature)
{
    const auto keys = find(CKO_PRIVATE_KEY);
    if (keys.empty())
        return CKR_KEY_HANDLE_INVALID;
    CK_MECHANISM mechanism{type, nullptr, 0};
    CK_RV rv = p11->C_SignInit(session, &mechanism, keys.front());
    if (rv != CKR_OK)
        return rv;
    CK_BYTE out[512];
    CK_ULONG length = sizeof out;
    rv = p11->C_Sign(session, reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(data.constData())),
                     static_cast<CK_ULONG>(data.size()), out, &length);
    if (rv == CKR_OK)
        *signature = QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(length));
    return rv;
}
