// Signing a file into a new CMS SignedData file, content embedded or
// detached.
#include <cstring>
#include <string>

#include <openssl/err.h>

#include "cardlib/kvP11.h"
#include "device/devicesigner.h"
#include "device/operationsteps.h"
#include "device/tokenkey.h"
#include "reading/certencoding.h"
#include "reading/contentstream.h"
#include "signing/kvsign.h"
#include "writing/replacementfile.h"

using namespace kv::sign;

namespace {

constexpr const char* kPlace = "signFileSigningTime";

// The reference lets kvKeepExistingOutput change the flag that signFile reads just before it
// commits.
bool& existingOutputKept()
{
    static bool kept = false;
    return kept;
}

// Flags of a new signer: binary content, no S/MIME capabilities.
constexpr unsigned int kSignerFlags = CMS_BINARY | CMS_NOSMIMECAP;

// Hashes the input, signs and writes the small detached file.
WriteOutcome writeDetached(CMS_ContentInfo* cms, CMS_SignerInfo* signer, int input,
                           std::uint64_t size, int output)
{
    std::vector<unsigned char> digest;
    // Hashing has no output file, so both stream failures count as a failed read.
    switch (hashContent(input, wholeFile(size), size, digest)) {
    case StreamResult::Done:
        break;
    case StreamResult::Cancelled:
        return WriteOutcome::Cancelled;
    case StreamResult::ReadFailed:
    case StreamResult::WriteFailed:
        return WriteOutcome::ReadFailed;
    }
    // The digest goes in first because it is one of the attributes the device signs; if storing it
    // fails, the device is not asked.
    if (!setMessageDigest(signer, digest.data(), digest.size()) || !signWithDevice(signer))
        return WriteOutcome::SignFailed;
    // Encoded only now, since the bytes must contain the final signature.
    const std::vector<unsigned char> der = encodeCms(cms);
    if (der.empty())
        return WriteOutcome::EncodingFailed;
    return writeAll(output, der.data(), der.size()) ? WriteOutcome::Done
                                                    : WriteOutcome::WriteFailed;
}

// Checks key, certificate and date before any file is opened, and creates the output before the
// device is asked to sign. Returns 0, or -1 with the reason in ErrNum.
int signFile(char* ckaId, char* inFile, char* outFile, bool detached, char* certPem)
{
    std::string id;
    if (!begin(ckaId, id))
        return -1;

    DeviceObjects objects;
    if (!findKeyAndCertificate(kPlace, id, objects))
        return -1;
    // The search also succeeds when it matched nothing, so the key and the certificate are each
    // checked here.
    if (!objects.haveKey) {
        ErrNum = KVERR_PRIVATE_KEY_NOT_FOUND;
        return -1;
    }
    kv::ssl::X509Ptr cert = certificateFromDer(objects.certificate);
    if (!cert) {
        ErrNum = KVERR_READ_TOKEN_CERT;
        return -1;
    }
    std::string pem = pemOf(cert.get());
    // Using >= leaves room for the terminating NUL: the longest text accepted has kvCertPemMax - 1
    // characters. A caller's `certPem` must hold kvCertPemMax bytes.
    if (pem.empty() || pem.size() >= static_cast<std::size_t>(kvCertPemMax)) {
        ErrNum = KVERR_FORMAT_CONVERSION;
        return -1;
    }
    // Copied before the date check, so the caller receives the certificate even when it is refused
    // as expired.
    if (certPem != nullptr)
        std::memcpy(certPem, pem.c_str(), pem.size() + 1);
    if (CheckCertDate(pem.data()) != 0) {
        ErrNum = KVERR_CERT_EXPIRED;
        return -1;
    }

    std::uint64_t size = 0;
    FileDescriptor input = openForReading(inFile, size);
    if (!input.valid()) {
        ErrNum = KVERR_OPEN_INPUT;
        return -1;
    }
    // The early returns below skip commit(), which is reached only when the outcome is Done.
    ReplacementFile output;
    if (outFile == nullptr || !output.create(outFile)) {
        ErrNum = KVERR_WRITE_CMS_FILE;
        return -1;
    }

    // Owns the signer that addSigner returns, so it must outlive the callback below, which
    // captures the bare pointer.
    kv::ssl::CmsPtr cms(CMS_ContentInfo_new());
    CMS_SignerInfo* signer = nullptr;
    if (!cms || CMS_SignedData_init(cms.get()) != 1 ||
        (signer = addSigner(cms.get(), cert.get(), kSignerFlags)) == nullptr) {
        ERR_clear_error();
        ErrNum = KVERR_CREATE_CMS;
        return -1;
    }

    WriteOutcome outcome;
    if (detached) {
        outcome = writeDetached(cms.get(), signer, input.get(), size, output.fd());
    } else {
        // The callback gets the content's digest and replaces the placeholders with values of the
        // same size: 32 bytes for the digest and the key's length for the signature. Lengths
        // already encoded ahead of the content therefore stay right.
        outcome = writeWithContent(cms.get(), input.get(), wholeFile(size), size, true, output.fd(),
                                   [signer](const unsigned char* digest, std::size_t length) {
                                       return setMessageDigest(signer, digest, length) &&
                                              signWithDevice(signer);
                                   });
    }
    // A stop asked for while the device signed still leaves no file.
    if (outcome == WriteOutcome::Done && cancelRequested())
        outcome = WriteOutcome::Cancelled;
    const ReplacementFile::Existing existing = existingOutputKept()
                                                   ? ReplacementFile::Existing::Kept
                                                   : ReplacementFile::Existing::Replaced;
    // A failed commit becomes WriteFailed, so the result is -1 although signing itself worked.
    if (outcome == WriteOutcome::Done && !output.commit(existing))
        outcome = WriteOutcome::WriteFailed;
    reportOutcome(outcome);
    // Comes after reportOutcome, which would otherwise overwrite this more exact code with
    // KVERR_WRITE_CMS_FILE.
    if (output.targetExisted())
        ErrNum = KVERR_OUTPUT_EXISTS;
    return outcome == WriteOutcome::Done ? 0 : -1;
}

} // namespace

int signFileSigningTime(char* ckaId, char* inFile, char* outFile, bool detached, char* certPem)
{
    try {
        // The strings and vectors used below can throw when memory runs out; callers expect a
        // return code, so the exception is turned into one here.
        return signFile(ckaId, inFile, outFile, detached, certPem);
    } catch (const std::bad_alloc&) {
        ErrNum = KVERR_OUT_OF_MEMORY;
        return -1;
    }
}

int kvSignFile(char* ckaId, char* inFile, char* outFile)
{
    // The PEM text is not passed on; the buffer just has the size that signFile checks against.
    char pem[kvCertPemMax];
    return signFileSigningTime(ckaId, inFile, outFile, false, pem);
}

int kvSignFileDetached(char* ckaId, char* inFile, char* outFile)
{
    char pem[kvCertPemMax];
    return signFileSigningTime(ckaId, inFile, outFile, true, pem);
}

// Stays in force for later calls until it is set again.
void kvKeepExistingOutput(bool keep)
{
    existingOutputKept() = keep;
}
