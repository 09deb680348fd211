/*
 * Reads a signed file into a result that carries its own error text, and later streams the
 * embedded content from the file to a BIO. The copy reads through the source kept in the
 * SignedFile, so that object must stay alive and unmoved during the copy.
 */
#include "reading/signedfilereader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/err.h>

#include "reading/signeddataparts.h"

namespace kv::sign {

SignedFile readSignedFile(const std::string& path)
{
    SignedFile result;
    FileDescriptor input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    if (!input.valid() || fstat(input.get(), &info) != 0) {
        result.error = "Impossibile aprire il file " + path + ": " + std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = "Il file " + path + " non è un file regolare";
        return result;
    }
    result.notSigned = !loadSignedFile(std::move(input), result.file);
    if (result.notSigned)
        result.error =
            "Il file " + path + " non è un file firmato leggibile (CMS in DER o base 64)";
    ERR_clear_error();
    return result;
}

bool copyEmbeddedContent(const SignedFile& signedFile, BIO* sink, const CopyProgress& progress)
{
    const SignedInput& input = signedFile.file.input;
    if (!input.source)
        return false;
    const kv::der::FileSource& source = *input.source;
    // The content's pieces are gathered into whole buffers before they go to
    // the sink: a content of a million one-byte pieces costs as much as one
    // of a few large ones.
    std::vector<unsigned char> buffer(1 << 20);
    std::size_t filled = 0;
    std::uint64_t done = 0;
    const std::uint64_t total = signedFile.file.input.parts.contentLength;
    // Writes out what is buffered and empties the buffer. A short write counts as failure, and
    // progress is not called for it. The int cast holds because `filled` never exceeds 1 MiB.
    auto passOn = [&]() {
        const bool written =
            BIO_write(sink, buffer.data(), static_cast<int>(filled)) == static_cast<int>(filled);
        done += filled;
        filled = 0;
        return written && (!progress || progress(done, total));
    };
    const RegionWalk walk = contentRegions(source, input.parts);
    const bool walked = walk([&](std::uint64_t offset, std::uint64_t length) {
        while (length > 0) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size() - filled));
            if (!source.read(offset, buffer.data() + filled, count))
                return false;
            filled += count;
            offset += count;
            length -= count;
            // The buffer is flushed as soon as it is full, so count above is never zero. Content
            // of 2.5 MiB reports 1048576, 2097152 and finally 2621440 bytes.
            if (filled == buffer.size() && !passOn())
                return false;
        }
        return true;
    });
    // Sends the last, partly filled buffer. With empty or absent content nothing is buffered, so
    // the copy succeeds without touching the sink or calling progress.
    return walked && (filled == 0 || passOn());
}

} // namespace kv::sign
