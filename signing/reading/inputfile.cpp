/*
 * Opens a signed input that is either binary ASN.1 or base-64 text and leaves it parsed in a
 * SignedInput. The binary reading comes first; if it fails, a duplicate descriptor lets the same
 * file be read again, decoded into a temporary file and parsed there. The line layout comes from
 * the original text, since the decoded copy no longer has it, and is recorded only once decoding
 * and parsing have both succeeded.
 */
#include "reading/inputfile.h"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cardlib/sslowners.h"

namespace kv::sign {

namespace {

constexpr std::size_t kTextBlock = 1 << 20;

bool readLayout(FileDescriptor file, SignedInput& input)
{
    struct stat info = {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The source takes the descriptor number before the move below, which leaves `file` at -1. The
    // number stays open because input.file then owns it.
    input.source =
        std::make_unique<der::FileSource>(file.get(), static_cast<std::uint64_t>(info.st_size));
    input.file = std::move(file);
    return readSignedData(*input.source, input.parts);
}

} // namespace

bool decodeBase64(int input, int output)
{
    ssl::EncodeCtxPtr context(EVP_ENCODE_CTX_new());
    if (!context)
        return false;
    EVP_DecodeInit(context.get());
    struct stat info = {};
    // A small file gets a buffer of its own size; a failed fstat or a reported size of zero falls
    // back to the full block.
    const std::size_t block =
        ::fstat(input, &info) == 0 && info.st_size > 0 && info.st_size < off_t(kTextBlock)
            ? static_cast<std::size_t>(info.st_size)
            : kTextBlock;
    std::vector<unsigned char> text(block);
    // EVP_DecodeUpdate may add up to one buffered line to what it decodes.
    std::vector<unsigned char> bytes(block + 128);
    // Both flags outlive a single read, so an armour line split between two blocks is still
    // skipped whole.
    bool lineStart = true;
    bool armour = false;
    auto feed = [&](const unsigned char* from, std::size_t length) {
        if (length == 0)
            return true;
        int produced = 0;
        return EVP_DecodeUpdate(context.get(), bytes.data(), &produced, from,
                                static_cast<int>(length)) >= 0 &&
               writeAll(output, bytes.data(), static_cast<std::size_t>(produced));
    };
    for (;;) {
        const ssize_t got = ::read(input, text.data(), text.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const std::size_t count = static_cast<std::size_t>(got);
        std::size_t segment = 0;
        for (std::size_t at = 0; at < count; ++at) {
            const unsigned char c = text[at];
            if (armour) {
                if (c == '\n') {
                    armour = false;
                    lineStart = true;
                    segment = at + 1;
                }
                continue;
            }
            // One '-' at the start of a line is enough to skip that line. The text gathered before
            // it is decoded first, and `segment` restarts after the line's newline.
            if (lineStart && c == '-') {
                if (!feed(text.data() + segment, at - segment))
                    return false;
                armour = true;
                continue;
            }
            lineStart = c == '\n';
        }
        if (!armour && !feed(text.data() + segment, count - segment))
            return false;
    }
    int produced = 0;
    return EVP_DecodeFinal(context.get(), bytes.data(), &produced) == 1 &&
           writeAll(output, bytes.data(), static_cast<std::size_t>(produced));
}

namespace {

// The layout of base-64 text, read from its first lines.
TextForm textFormOf(int fd)
{
    TextForm form;
    form.base64 = true;
    std::vector<char> head(8192);
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    std::string text(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    std::size_t at = 0;
    static const std::string begin = "-----BEGIN ";
    // For "-----BEGIN PKCS7-----" and LF, the name starts at 11 and the dashes close at 16, giving
    // "PKCS7"; the newline is at 21, so the first text line starts at 22.
    if (text.compare(0, begin.size(), begin) == 0) {
        const std::size_t close = text.find("-----", begin.size());
        const std::size_t end = text.find('\n');
        if (close != std::string::npos && close < end)
            form.armour = text.substr(begin.size(), close - begin.size());
        at = end == std::string::npos ? text.size() : end + 1;
    }
    const std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos)
        return form; // one line, or more than the head holds: written as one
    form.crlf = lineEnd > at && text[lineEnd - 1] == '\r';
    const std::size_t width = lineEnd - at - (form.crlf ? 1 : 0);
    // The next line starting with "-----" means the text was one line long.
    const bool single = text.compare(lineEnd + 1, 5, "-----") == 0 || lineEnd + 1 >= text.size();
    form.width = single ? 0 : width;
    return form;
}

} // namespace

bool openSignedInput(FileDescriptor file, SignedInput& input)
{
    if (!file.valid())
        return false;
    // readLayout consumes `file`, so the duplicate is what keeps the original open for the second
    // attempt. The two share one file offset, hence the seek to the start before decoding.
    FileDescriptor kept(::dup(file.get()));
    if (readLayout(std::move(file), input))
        return true;
    FileDescriptor decoded = anonymousTemporaryFile();
    if (!kept.valid() || !decoded.valid() || ::lseek(kept.get(), 0, SEEK_SET) != 0 ||
        !decodeBase64(kept.get(), decoded.get()))
        return false;
    input = SignedInput{};
    if (!readLayout(std::move(decoded), input))
        return false;
    // Decoding has left the offset at the end, which does not matter here because textFormOf reads
    // with pread from offset 0.
    input.text = textFormOf(kept.get());
    return true;
}

} // namespace kv::sign
