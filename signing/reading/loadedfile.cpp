/*
 * Loads a signed file in two stages: openSignedInput locates its parts, then OpenSSL decodes a
 * re-encoding of them that leaves the content out. The memory used thus depends on certificates
 * and signer records, not on the content's size.
 */
#include "reading/loadedfile.h"

#include <openssl/cms.h>
#include <openssl/err.h>

#include "cardlib/kvP11.h"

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
    if (!openSignedInput(std::move(input), file.input)) {
        ErrNum = KVERR_UNPACK_CMS;
        return false;
    }
    const std::vector<unsigned char> der = encodeWithoutContent(file.input.parts);
    const unsigned char* at = der.data();
    file.cms.reset(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size())));
    // Decoding alone is not enough: the signer list is null when the structure is not SignedData.
    // OpenSSL's queued errors are dropped, as the caller learns the outcome from ErrNum.
    if (!file.cms || CMS_get0_SignerInfos(file.cms.get()) == nullptr) {
        ERR_clear_error();
        ErrNum = KVERR_UNPACK_CMS;
        return false;
    }
    return true;
}

bool layoutOf(const SignedFileInMemory& file, SignedLayout& layout)
{
    if (!file.input.source || !readLayout(*file.input.source, layout)) {
        ErrNum = KVERR_UNPACK_CMS;
        return false;
    }
    return true;
}

} // namespace kv::sign
