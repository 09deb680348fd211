/*
 * Loads a signed file as a CMS structure parsed without its embedded content, and later writes the
 * changed structure over the old file. The content stays in the open source file and is streamed
 * from there, so the loaded object must still hold that source when replaceSignedFile runs.
 */
#include "signedupdate.h"

#include <openssl/err.h>

#include "kvP11.h"

namespace kv::sign {

bool loadSignedFile(const char* path, SignedFileInMemory& file)
{
    std::uint64_t size = 0;
    FileDescriptor input = openForReading(path, size);
    if (!input.valid()) {
        ErrNum = KVERR_OPEN_INPUT;
        return false;
    }
    return loadSignedFile(std::move(input), file);
}

bool loadSignedFile(FileDescriptor input, SignedFileInMemory& file)
{
    if (!readSignedFile(std::move(input), file.input)) {
        ErrNum = KVERR_UNPACK_CMS;
        return false;
    }
    // The content is left out before parsing, so the CMS object holds only the structure around
    // it, however large the file.
    const std::vector<unsigned char> der = encodeWithoutContent(file.input.parts);
    const unsigned char* at = der.data();
    file.cms.reset(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size())));
    // CMS of another type, such as enveloped data, parses too but has no SignerInfos, so it is
    // refused here.
    if (!file.cms || CMS_get0_SignerInfos(file.cms.get()) == nullptr) {
        ERR_clear_error();
        ErrNum = KVERR_UNPACK_CMS;
        return false;
    }
    return true;
}

WriteOutcome replaceSignedFile(const char* path, SignedFileInMemory& file, bool hash,
                               const FinishSigners& finish)
{
    ReplacementFile output;
    if (!output.create(path))
        return WriteOutcome::WriteFailed;
    WriteOutcome outcome;
    if (file.embedded()) {
        const der::FileSource& source = *file.input.source;
        outcome = writeWithContent(file.cms.get(), source.descriptor(),
                                   contentRegions(source, file.input.parts),
                                   file.input.parts.contentLength, hash, output.fd(), finish);
    } else if (!finish(nullptr, 0)) {
        outcome = WriteOutcome::SignFailed;
    } else {
        const std::vector<unsigned char> der = encodeCms(file.cms.get());
        outcome = der.empty()                                     ? WriteOutcome::EncodingFailed
                  : writeAll(output.fd(), der.data(), der.size()) ? WriteOutcome::Done
                                                                  : WriteOutcome::WriteFailed;
    }
    // Commit comes last and only after Done: a failed signer, encoding or write never reaches it.
    if (outcome == WriteOutcome::Done && !output.commit())
        outcome = WriteOutcome::WriteFailed;
    return outcome;
}

} // namespace kv::sign
