// Adding a signer made by the device to a signed file.
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "kvP11.h"
#include "kvsign.h"
#include "operation.h"
#include "signedupdate.h"
#include "signer.h"

using namespace kv::sign;

namespace {

// A further signer: binary content, no S/MIME capabilities.
constexpr unsigned int kSignerFlags = CMS_BINARY | CMS_NOSMIMECAP;

// The device certificate of the identifier, valid now. Null with ErrNum set.
X509Ptr validDeviceCertificate(const std::string& id)
{
    // The buffer is later read with length -1, which makes OpenSSL measure it with strlen, so the
    // PEM text in it has to end with a NUL.
    std::vector<char> pem(kvCertPemMax);
    char format[] = "PEM";
    if (kvGiveMeCert(format, const_cast<char*>(id.c_str()), pem.data(),
                     static_cast<long>(pem.size())) < 0)
        return nullptr;
    if (CheckCertDate(pem.data()) != 0) {
        ErrNum = KVERR_CERT_EXPIRED;
        return nullptr;
    }
    BioPtr bio(BIO_new_mem_buf(pem.data(), -1));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) {
        ERR_clear_error();
        ErrNum = KVERR_READ_TOKEN_CERT;
    }
    return cert;
}

// Everything that can fail cheaply comes first: identifier, certificate, file, content. The signer
// is then added to the CMS structure in memory, and the signed file itself is only handed to
// replaceSignedFile() at the end. Returns 0 on success and -1 on failure.
int addSignerToFile(char* ckaId, char* signedFile, char* contentFile)
{
    std::string id;
    if (!begin(ckaId, id))
        return -1;
    X509Ptr cert = validDeviceCertificate(id);
    if (!cert)
        return -1;
    SignedFileInMemory file;
    if (!loadSignedFile(signedFile, file))
        return -1;

    // The content is either in the file or given beside it, never both.
    const bool detached = contentFile != nullptr;
    // Equal values are the two refused cases: both true means the content is in the file and also
    // given beside it, both false means there is no content to sign at all.
    if (detached == file.embedded()) {
        ErrNum = KVERR_ADD_SIGNATURE;
        return -1;
    }
    std::vector<unsigned char> digest;
    // Only detached content is hashed here; for embedded content `digest` stays empty and the hash
    // reaches the callback below as `hashed`.
    if (detached) {
        std::uint64_t size = 0;
        FileDescriptor content = openForReading(contentFile, size);
        if (!content.valid()) {
            ErrNum = KVERR_OPEN_INPUT;
            return -1;
        }
        if (!hashContent(content.get(), wholeFile(size), size, digest)) {
            ErrNum = KVERR_OPEN_INPUT;
            return -1;
        }
    }
    // The signer is not freed here, and the callback below uses it while `file`, which holds the
    // CMS structure, is still in scope.
    CMS_SignerInfo* signer = kv::sign::addSigner(file.cms.get(), cert.get(),
                                                 kSignerFlags | (detached ? CMS_DETACHED : 0));
    if (signer == nullptr) {
        ERR_clear_error();
        ErrNum = KVERR_ADD_SIGNATURE;
        return -1;
    }
    const WriteOutcome outcome = replaceSignedFile(
        signedFile, file, !detached, [&](const unsigned char* hashed, std::size_t length) {
            // A null `hashed` selects the digest computed above from the separate content file.
            if (hashed == nullptr) {
                hashed = digest.data();
                length = digest.size();
            }
            // The order matters: the signature covers the signed attributes, the message digest
            // among them, so the digest has to be in place before the device signs. If setting it
            // fails, the device is not asked.
            return setMessageDigest(signer, hashed, length) && signWithDevice(signer);
        });
    // A key that does not match the certificate keeps its own code; other signing failures are
    // reported as the general one.
    if (outcome == WriteOutcome::SignFailed && ErrNum != KVERR_KEY_CERT_MISMATCH)
        ErrNum = KVERR_ADD_SIGNATURE;
    reportOutcome(outcome);
    return outcome == WriteOutcome::Done ? 0 : -1;
}

} // namespace

// A null `contentFile` means that the content is embedded in the signed file. Running out of
// memory becomes an error code here instead of an exception reaching the caller.
int kvAddSignSigningTime(char* ckaId, char* signedFile, char* contentFile)
{
    try {
        return addSignerToFile(ckaId, signedFile, contentFile);
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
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
    // Passed on, a null would be taken for embedded content, so it is refused here.
    if (contentFile == nullptr) {
        ErrNum = KVERR_BAD_ARGUMENT;
        return -1;
    }
    return kvAddSignSigningTime(ckaId, signedFile, contentFile);
}
