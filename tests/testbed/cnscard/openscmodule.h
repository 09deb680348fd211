// Debian's OpenSC PKCS#11 module, loaded by a test as any PKCS#11 application
// loads it, with a few helpers for what the tests ask of it.
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include <p11-kit/pkcs11.h>

class OpenscModule
{
public:
    static QString path();

    OpenscModule();  // loads it; see error()
    ~OpenscModule(); // finalises it if needed
    OpenscModule(const OpenscModule&) = delete;
    OpenscModule& operator=(const OpenscModule&) = delete;

    bool isLoaded() const { return functions != nullptr; }
    QString error() const { return lastError; }

    // OpenSC reads its configuration (OPENSC_CONF) at every C_Initialize.
    CK_RV initialize();
    void finalize();
    CK_FUNCTION_LIST* p11() const { return functions; }

    std::vector<CK_SLOT_ID> slotsWithToken() const;
    CK_TOKEN_INFO tokenInfo(CK_SLOT_ID slot) const; // zeroed on failure
    QString slotDescription(CK_SLOT_ID slot) const;
    static QString text(const CK_UTF8CHAR* field, int size); // without the padding

private:
    void* library = nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    bool initialized = false;
    QString lastError;
};

// A read-write session, closed when it goes out of scope.
class P11Session
{
public:
    P11Session(const OpenscModule& module, CK_SLOT_ID slot);
    ~P11Session();
    P11Session(const P11Session&) = delete;
    P11Session& operator=(const P11Session&) = delete;

    CK_RV openResult() const { return opened; }
    CK_SESSION_HANDLE handle() const { return session; }

    CK_RV login(CK_USER_TYPE user, const QByteArray& pin);
    CK_RV logout();
    CK_RV initPin(const QByteArray& pin);
    CK_RV setPin(const QByteArray& oldPin, const QByteArray& newPin);
    // The objects of this class; their CKA_VALUE, CKA_ID or the like with value().
    std::vector<CK_OBJECT_HANDLE> find(CK_OBJECT_CLASS objectClass);
    QByteArray value(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    // C_SignInit and C_Sign with `mechanism` on the first private key.
    CK_RV sign(CK_MECHANISM_TYPE mechanism, const QByteArray& data, QByteArray* signature);

private:
    CK_FUNCTION_LIST* p11;
    CK_SESSION_HANDLE session = 0;
    CK_RV opened;
};
