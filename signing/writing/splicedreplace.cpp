#include "writing/splicedreplace.h"

#include "writing/replacementfile.h"

namespace kv::sign {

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
