// A readable report of every certificate object of the open session, for
// diagnostics: identifier, label and the certificate printed by OpenSSL.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "cardlib/kvP11.h"
#include "cardlib/p11search.h"
#include "cardlib_internal/p11state.h"
#include "certdecode.h"
#include "utility.h"

namespace {

constexpr const char* kPlace = "kvFindCertsInfo";
// No certificate object needs more; a larger length is a module fault.
constexpr CK_ULONG kMaxAttribute = 1UL << 20;

// One attribute, asked for its length first. Absent or unreadable attributes
// come back empty: the report shows what there is.
std::vector<unsigned char> attribute(CK_FUNCTION_LIST* p, CK_SESSION_HANDLE session,
                                     CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE templ{type, nullptr, 0};
    if (p->C_GetAttributeValue(session, object, &templ, 1) != CKR_OK ||
        templ.ulValueLen == CK_UNAVAILABLE_INFORMATION || templ.ulValueLen > kMaxAttribute)
        return {};
    std::vector<unsigned char> value(templ.ulValueLen);
    templ.pValue = value.data();
    if (p->C_GetAttributeValue(session, object, &templ, 1) != CKR_OK ||
        templ.ulValueLen > value.size())
        return {};
    value.resize(templ.ulValueLen);
    return value;
}

std::string hexText(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string printedCertificate(const std::vector<unsigned char>& der)
{
    // OpenSSL's default context, not the library's decoding one: the report
    // shows the public key too.
    const unsigned char* cursor = der.data();
    const kv::cert::X509Ptr cert(
        der.empty() ? nullptr : d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    kv::cert::BioPtr bio(BIO_new(BIO_s_mem()));
    // Names as the openssl command prints them ("C = IT, O = ..."), not in the
    // old slash-separated form of X509_print.
    if (!cert || !bio ||
        X509_print_ex(bio.get(), cert.get(), XN_FLAG_ONELINE, X509_FLAG_COMPAT) != 1) {
        ERR_clear_error();
        return "(valore non leggibile come certificato)\n";
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return data != nullptr && length > 0 ? std::string(data, static_cast<std::size_t>(length))
                                         : std::string();
}

void appendObject(std::string& report, CK_FUNCTION_LIST* p, CK_SESSION_HANDLE session,
                  CK_OBJECT_HANDLE object)
{
    const std::vector<unsigned char> label = attribute(p, session, object, CKA_LABEL);
    report += "CKA_ID: " + hexText(attribute(p, session, object, CKA_ID)) + "\n";
    report += "CKA_LABEL: " + std::string(label.begin(), label.end()) + "\n";
    report += printedCertificate(attribute(p, session, object, CKA_VALUE));
    report += "\n";
}

} // namespace

// *length gives the size of `report` on entry. On success the report is
// NUL-terminated and *length holds its length; when it does not fit, nothing
// is written but an empty text, *length receives the size needed (with the
// terminator) and ErrNum is KVERR_BUFFER_OVERFLOW.
int kvFindCertsInfo(char* report, long* length)
{
    ErrNum = 0;
    if (report == nullptr || length == nullptr || *length <= 0) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    CK_FUNCTION_LIST* p = kv::p11::functions();
    if (!kv::p11::sessionOpen() || p == nullptr) {
        logit(kPlace, "token not initialized");
        ErrNum = KVERR_NOT_INITIALIZED;
        return -1;
    }
    kv::cert::ignoreSigpipe();
    const CK_SESSION_HANDLE session = kv::p11::session();

    kv::p11::ObjectSearch search(p, session);
    CK_RV rv = search.start(CKO_CERTIFICATE);
    if (rv != CKR_OK) {
        logit(kPlace, kv::p11Failure("C_FindObjectsInit", rv));
        ErrNum = rv;
        return -1;
    }
    std::string text;
    for (;;) {
        CK_OBJECT_HANDLE object = 0;
        bool found = false;
        rv = search.next(object, found);
        if (rv != CKR_OK) {
            logit(kPlace, kv::p11Failure("C_FindObjects", rv));
            ErrNum = rv;
            return -1;
        }
        if (!found)
            break;
        appendObject(text, p, session, object);
    }
    rv = search.finish();
    if (rv != CKR_OK) {
        logit(kPlace, kv::p11Failure("C_FindObjectsFinal", rv));
        ErrNum = rv;
        return -1;
    }

    const std::size_t size = static_cast<std::size_t>(*length);
    if (!kv::copyBounded(report, size, text.data(), text.size())) {
        ErrNum = KVERR_BUFFER_OVERFLOW;
        *length = static_cast<long>(text.size() + 1);
        return -1;
    }
    *length = static_cast<long>(text.size());
    return 0;
}
