#include "writing/splicedreplace.h"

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

WriteOutcome replaceSpliced(const char* path, const SignedFileInMemory& file,
                            const SignedLayout& layout, SplicePlan& plan, EVP_MD_CTX* digest,
                            const std::function<bool()>& finish)
{
    ReplacementFile output;
    if (!output.create(path))
        return WriteOutcome::WriteFailed;
    const der::FileSource& source = *file.input.source;
    ContentPass pass;
    pass.from = layout.encapsulated.start;
    pass.to = layout.encapsulated.end;
    pass.regions = contentRegions(source, file.input.parts);
    pass.length = file.input.parts.contentLength;
    pass.digest = digest;
    WriteOutcome outcome = writeSpliced(source.descriptor(), source.size(), plan,
                                        file.embedded() ? &pass : nullptr, finish, output.fd());
    if (outcome == WriteOutcome::Done && !output.commit())
        outcome = WriteOutcome::WriteFailed;
    return outcome;
}

} // namespace kv::sign
