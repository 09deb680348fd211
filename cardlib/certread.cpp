// Reading every certificate object of the open session into certData
// records, for the certificate list and its detail pages. No login needed:
// certificates are public objects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cardlib/kvP11.h"
#include "cardlib/p11search.h"
#include "cardlib_internal/p11state.h"
#include "utility.h"
#include "verify/tv.h"

namespace {

constexpr const char* kPlace = "ReadAllCerts";
// Room for more certificates than a device holds, so the records are not
// moved as they come; room not yet filled is address space only.
constexpr std::size_t kFirstRoom = 64;

// Reads CKA_VALUE and CKA_ID straight into the record. A module that reports
// a length beyond what we offered is treated as the buffer being too small:
// the length is never trusted to index the record.
CK_RV readValueAndId(CK_FUNCTION_LIST* p, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                     certData& record)
{
    CK_ATTRIBUTE templ[] = {
        {CKA_VALUE, record.value, sizeof record.value},
        {CKA_ID, record.id, sizeof record.id},
    };
    const CK_RV rv = p->C_GetAttributeValue(session, object, templ, 2);
    if (rv != CKR_OK)
        return rv;
    if (templ[0].ulValueLen > sizeof record.value || templ[1].ulValueLen > sizeof record.id)
        return CKR_BUFFER_TOO_SMALL;
    record.valueLen = static_cast<unsigned int>(templ[0].ulValueLen);
    // The module may have written nothing after the identifier; keep the
    // promise that the rest of the field is zero.
    std::memset(record.id + templ[1].ulValueLen, 0, sizeof record.id - templ[1].ulValueLen);
    return CKR_OK;
}

void fillSubjectCommonName(certData& record)
{
    char commonName[128] = {};
    if (kvGetSubjectCN(record.value, record.valueLen, commonName, sizeof commonName) == 0)
        std::memcpy(record.subjectCN, commonName, sizeof commonName);
}

} // namespace

int ReadAllCerts(std::vector<certData>& certs)
{
    CK_FUNCTION_LIST* p = kv::p11::functions();
    if (!kv::p11::sessionOpen() || p == nullptr) {
        logit(kPlace, "token not initialized");
        ErrNum = KVERR_NOT_INITIALIZED;
        return -1;
    }
    const CK_SESSION_HANDLE session = kv::p11::session();

    kv::p11::ObjectSearch search(p, session);
    CK_RV rv = search.start(CKO_CERTIFICATE);
    if (rv != CKR_OK) {
        logit(kPlace, kv::p11Failure("C_FindObjectsInit", rv));
        return -1;
    }
    CK_OBJECT_HANDLE object = 0;
    bool found = false;
    rv = search.next(object, found);
    if (rv != CKR_OK) {
        logit(kPlace, kv::p11Failure("C_FindObjects", rv));
        return -1;
    }

    // Scratch room for the PEM conversion, which is only asked for the key
    // usage; the record keeps the DER.
    std::vector<char> scratch(sizeof(certData::value));
    while (found) {
        // Records are large (17 KB): each is filled where it stays.
        if (certs.size() == certs.capacity())
            certs.reserve(std::max(kFirstRoom, 2 * certs.capacity()));
        certData& record = certs.emplace_back(); // all zero
        rv = readValueAndId(p, session, object, record);
        if (rv != CKR_OK) {
            certs.pop_back();
            logit(kPlace, kv::p11Failure("C_GetAttributeValue", rv));
            return -1;
        }
        record.trusted = tvTrustedCA(reinterpret_cast<char*>(record.value), record.valueLen);
        fillSubjectCommonName(record);

        std::memcpy(scratch.data(), record.value, record.valueLen);
        unsigned int scratchLength = record.valueLen;
        unsigned int keyUsage = 0;
        if (SCDERtoPEM(scratch.data(), &scratchLength, &keyUsage) != 0) {
            certs.pop_back();
            logit(kPlace, "errore SCDERtoPEM");
            return -1;
        }
        record.keyUsage = keyUsage;

        rv = search.next(object, found);
        if (rv != CKR_OK) {
            logit(kPlace, kv::p11Failure("p->C_FindObjects", rv));
            return -1;
        }
    }

    rv = search.finish();
    if (rv != CKR_OK) {
        logit(kPlace, kv::p11Failure("p->C_FindObjectsFinal", rv));
        return -1;
    }
    return 0;
}
