// One object search on the open PKCS#11 session. The destructor ends a search
// still running (C_FindObjectsFinal), so no way out of a caller leaves the
// session in the middle of a search.
#pragma once

#include <p11-kit/pkcs11.h>

namespace kv::p11 {

class ObjectSearch
{
public:
    ObjectSearch(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session)
        : functions(functions), session(session)
    {}
    ~ObjectSearch()
    {
        if (active)
            functions->C_FindObjectsFinal(session);
    }
    ObjectSearch(const ObjectSearch&) = delete;
    ObjectSearch& operator=(const ObjectSearch&) = delete;

    // Starts a search for every object of `objectClass`.
    CK_RV start(CK_OBJECT_CLASS objectClass)
    {
        CK_ATTRIBUTE templ{CKA_CLASS, &objectClass, sizeof objectClass};
        return start(&templ, 1);
    }

    // Starts a search for every object that matches the template.
    CK_RV start(CK_ATTRIBUTE* templ, CK_ULONG count)
    {
        const CK_RV rv = functions->C_FindObjectsInit(session, templ, count);
        active = rv == CKR_OK;
        return rv;
    }

    // The next object; `found` is false once the search is exhausted.
    CK_RV next(CK_OBJECT_HANDLE& object, bool& found)
    {
        CK_ULONG count = 0;
        const CK_RV rv = functions->C_FindObjects(session, &object, 1, &count);
        found = rv == CKR_OK && count == 1;
        return rv;
    }

    // Ends the search and reports how that went.
    CK_RV finish()
    {
        active = false;
        return functions->C_FindObjectsFinal(session);
    }

private:
    CK_FUNCTION_LIST* functions;
    CK_SESSION_HANDLE session;
    bool active = false;
};

} // namespace kv::p11
