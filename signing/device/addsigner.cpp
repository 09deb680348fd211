// Adding a signer made by the device to a signed file.
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "cardlib/kvP11.h"
#include "device/addedsigner.h"
#include "device/operationsteps.h"
#include "reading/certencoding.h"
#include "signing/kvsign.h"
#include "writing/plannedchanges.h"
#include "writing/splicedreplace.h"

using namespace kv::sign;

namespace {

// The device certificate of the identifier, valid now. Null with ErrNum set.
kv::ssl::X509Ptr validDeviceCertificate(const std::string& id)
{
    std::vector<char> pem(kvCertPemMax);
    char format[] = "PEM";
    if (kvGiveMeCert(format, const_cast<char*>(id.c_str()), pem.data(),
                     static_cast<long>(pem.size())) < 0)
        return nullptr;
    if (CheckCertDate(pem.data()) != 0) {
        ErrNum = KVERR_CERT_EXPIRED;
        return nullptr;
    }
    kv::ssl::BioPtr bio(BIO_new_mem_buf(pem.data(), -1));
    kv::ssl::X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) {
        ERR_clear_error();
        ErrNum = KVERR_READ_TOKEN_CERT;
    }
    return cert;
}

// Whether a signer may be added to a detached file whose content no
// existing signer lets us check.
bool& uncheckedContentAllowed()
{
    static bool allowed = false;
    return allowed;
}

// The content beside a detached file must be the one its signers signed:
// a new signer over other content would make a file no one can verify. Only
// a SHA-256 signer's message digest can be compared with the SHA-256 we
// have. False with ErrNum set.
bool contentMatchesSigners(CMS_ContentInfo* cms, const std::vector<unsigned char>& digest)
{
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    bool checked = false;
    for (int at = 0; at < sk_CMS_SignerInfo_num(signers); ++at) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, at);
        X509_ALGOR* algorithm = nullptr;
        CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &algorithm, nullptr);
        const ASN1_OBJECT* oid = nullptr;
        if (algorithm != nullptr)
            X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
        if (oid == nullptr || OBJ_obj2nid(oid) != NID_sha256)
            continue;
        const auto* signedDigest =
            static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
                signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
        if (signedDigest == nullptr)
            continue; // no signed attributes: nothing of ours to compare
        const std::vector<unsigned char> value(ASN1_STRING_get0_data(signedDigest),
                                               ASN1_STRING_get0_data(signedDigest) +
                                                   ASN1_STRING_length(signedDigest));
        if (value != digest) {
            ErrNum = KVERR_CONTENT_MISMATCH;
            return false;
        }
        checked = true;
    }
    ERR_clear_error();
    if (!checked && !uncheckedContentAllowed()) {
        ErrNum = KVERR_CONTENT_UNCHECKED;
        return false;
    }
    return true;
}

// The SHA-256 of a content file. False with ErrNum set.
bool hashContentFile(const char* path, std::vector<unsigned char>& digest)
{
    std::uint64_t size = 0;
    FileDescriptor content = openForReading(path, size);
    const StreamResult hashed = content.valid()
                                    ? hashContent(content.get(), wholeFile(size), size, digest)
                                    : StreamResult::ReadFailed;
    if (hashed != StreamResult::Done) {
        ErrNum = hashed == StreamResult::Cancelled ? KVERR_SIGN_CANCELLED : KVERR_OPEN_INPUT;
        return false;
    }
    return true;
}

int addSignerToFile(char* ckaId, char* signedFile, char* contentFile)
{
    std::string id;
    if (!begin(ckaId, id))
        return -1;
    kv::ssl::X509Ptr cert = validDeviceCertificate(id);
    if (!cert)
        return -1;
    SignedFileInMemory file;
    SignedLayout layout;
    if (!loadSignedFile(signedFile, file) || !layoutOf(file, layout))
        return -1;

    // The content is either in the file or given beside it, never both.
    const bool detached = contentFile != nullptr;
    if (detached == file.embedded()) {
        ErrNum = KVERR_ADD_SIGNATURE;
        return -1;
    }
    std::vector<unsigned char> digest;
    if (detached &&
        (!hashContentFile(contentFile, digest) || !contentMatchesSigners(file.cms.get(), digest)))
        return -1;

    // The new signer goes last, its certificate and its digest algorithm
    // beside the others; nothing that is there already moves or changes.
    NewSigner signer;
    SignedSplice splice(*file.input.source, layout);
    const bool planned = signer.create(cert.get(), file.input.parts.contentType) &&
                         splice.addCertificate(derOf(cert.get())) &&
                         splice.addDigestAlgorithm(signer.digestAlgorithm());
    const std::vector<unsigned char> placeholder =
        planned ? signer.signerInfo() : std::vector<unsigned char>{};
    if (placeholder.empty()) {
        ERR_clear_error();
        ErrNum = KVERR_ADD_SIGNATURE;
        return -1;
    }
    const std::size_t inserted = splice.addSigner(placeholder);
    SplicePlan& plan = splice.finishPlan();

    kv::ssl::MdCtxPtr context;
    if (!detached) {
        context.reset(EVP_MD_CTX_new());
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
            ErrNum = KVERR_OUT_OF_MEMORY;
            return -1;
        }
    }
    const WriteOutcome outcome = replaceSpliced(signedFile, file, layout, plan, context.get(), [&] {
        if (context) {
            digest.assign(EVP_MAX_MD_SIZE, 0);
            unsigned int length = 0;
            if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
                return false;
            digest.resize(length);
        }
        return signer.finish(digest.data(), digest.size()) &&
               plan.replace(inserted, signer.signerInfo());
    });
    if (outcome == WriteOutcome::SignFailed && ErrNum != KVERR_KEY_CERT_MISMATCH)
        ErrNum = KVERR_ADD_SIGNATURE;
    reportOutcome(outcome);
    return outcome == WriteOutcome::Done ? 0 : -1;
}

} // namespace

int kvAddSignSigningTime(char* ckaId, char* signedFile, char* contentFile)
{
    try {
        return addSignerToFile(ckaId, signedFile, contentFile);
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
}

void kvAllowUncheckedContent(bool allow)
{
    uncheckedContentAllowed() = allow;
}

int kvAddSign(char* ckaId, char* signedFile)
{
    return kvAddSignSigningTime(ckaId, signedFile, nullptr);
}

int kvAddSignLite(char* ckaId, char* signedFile)
{
    return kvAddSignSigningTime(ckaId, signedFile, nullptr);
}

int kvAddSignDetached(char* ckaId, char* signedFile, char* contentFile)
{
    if (contentFile == nullptr) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    return kvAddSignSigningTime(ckaId, signedFile, contentFile);
}
