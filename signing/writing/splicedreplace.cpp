#include "writing/splicedreplace.h"

#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

#include <openssl/evp.h>

#include "reading/contentstream.h"
#include "writing/replacementfile.h"

namespace kv::sign {

namespace {

bool writeLine(int fd, const std::string& line, bool crlf)
{
    const std::string text = line + (crlf ? "\r\n" : "\n");
    return writeAll(fd, text.data(), text.size());
}

// The DER of `input` as base-64 text into `output`, in `form`.
bool writeBase64(int input, int output, const TextForm& form)
{
    if (::lseek(input, 0, SEEK_SET) != 0)
        return false;
    if (!form.armour.empty() &&
        !writeLine(output, "-----BEGIN " + form.armour + "-----", form.crlf))
        return false;
    // Whole groups of four characters per line; a line that is all the
    // text takes blocks of any multiple of three bytes.
    const std::size_t perLine = form.width >= 4 ? form.width / 4 * 3 : 48 * 1024;
    std::vector<unsigned char> bytes(perLine);
    std::vector<unsigned char> text(perLine / 3 * 4 + 1);
    std::size_t filled = 0;
    std::string single;
    for (;;) {
        const ssize_t got = ::read(input, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        filled += static_cast<std::size_t>(got);
        if (filled < bytes.size() && got > 0)
            continue;
        if (filled > 0) {
            const int length = EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(filled));
            const std::string line(reinterpret_cast<const char*>(text.data()),
                                   static_cast<std::size_t>(length));
            if (form.width == 0)
                single += line;
            else if (!writeLine(output, line, form.crlf))
                return false;
            filled = 0;
        }
        if (got == 0)
            break;
    }
    if (form.width == 0 && !writeLine(output, single, form.crlf))
        return false;
    return form.armour.empty() || writeLine(output, "-----END " + form.armour + "-----", form.crlf);
}

} // namespace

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
    // A base-64 file goes back as base 64, laid out as it came: the changed
    // DER is written aside first.
    const TextForm& form = file.input.text;
    FileDescriptor der = form.base64 ? anonymousTemporaryFile() : FileDescriptor();
    if (form.base64 && !der.valid())
        return WriteOutcome::WriteFailed;
    WriteOutcome outcome =
        writeSpliced(source.descriptor(), source.size(), plan, file.embedded() ? &pass : nullptr,
                     finish, form.base64 ? der.get() : output.fd());
    if (outcome == WriteOutcome::Done && form.base64 && !writeBase64(der.get(), output.fd(), form))
        outcome = WriteOutcome::WriteFailed;
    // A stop asked for while the device signed still keeps the file as it was.
    if (outcome == WriteOutcome::Done && cancelRequested())
        outcome = WriteOutcome::Cancelled;
    if (outcome == WriteOutcome::Done && !output.commit())
        outcome = WriteOutcome::WriteFailed;
    return outcome;
}

} // namespace kv::sign
