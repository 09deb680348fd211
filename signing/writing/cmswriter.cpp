/*
 * Writes a CMS structure around content that is streamed past it, and can also hash such content
 * alone. The structure is encoded twice: the first encoding gives the head, written before the
 * content; the second, made after the callback has completed the signers, gives the tail. The two
 * must agree in whatever the head's lengths depend on. A failure takes back nothing already
 * written, so the caller has to discard the output.
 */
#include "writing/cmswriter.h"

#include "cardlib/sslowners.h"
#include "reading/derreader.h"
#include "reading/signeddataparts.h"
#include "writing/replacementfile.h"

namespace kv::sign {

namespace {

// Refuses an empty encoding, which is how encodeCms reports failure, and a structure that already
// embeds content, since the streamed bytes are to take that place.
bool partsOf(const std::vector<unsigned char>& der, SignedDataParts& parts)
{
    const der::MemorySource source(der.data(), der.size());
    return !der.empty() && readSignedData(source, parts) && !parts.embedded;
}

bool finishDigest(EVP_MD_CTX* context, std::vector<unsigned char>& digest)
{
    // Room for the longest digest OpenSSL makes, cut afterwards to the real length: 64 bytes down
    // to 32 for SHA-256.
    digest.assign(EVP_MAX_MD_SIZE, 0);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1)
        return false;
    digest.resize(length);
    return true;
}

} // namespace

std::vector<unsigned char> encodeCms(CMS_ContentInfo* cms)
{
    unsigned char* raw = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &raw);
    // Given a null pointer, i2d allocates the buffer itself; it is owned before the checks so that
    // no return leaks it.
    ssl::OpenSslBytes owner(raw);
    if (length <= 0 || raw == nullptr)
        return {};
    return {raw, raw + length};
}

StreamResult hashContent(int input, const RegionWalk& regions, std::uint64_t contentLength,
                         std::vector<unsigned char>& digest)
{
    ssl::MdCtxPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return StreamResult::ReadFailed;
    const StreamResult streamed = streamContent(input, regions, contentLength, -1, context.get());
    if (streamed != StreamResult::Done)
        return streamed;
    return finishDigest(context.get(), digest) ? StreamResult::Done : StreamResult::ReadFailed;
}

WriteOutcome writeWithContent(CMS_ContentInfo* cms, int input, const RegionWalk& regions,
                              std::uint64_t contentLength, bool hashContent, int output,
                              const FinishSigners& finish)
{
    SignedDataParts before;
    if (!partsOf(encodeCms(cms), before))
        return WriteOutcome::EncodingFailed;
    const std::vector<unsigned char> head = encodeHeadBeforeContent(before, contentLength);
    if (!writeAll(output, head.data(), head.size()))
        return WriteOutcome::WriteFailed;

    ssl::MdCtxPtr context;
    if (hashContent) {
        context.reset(EVP_MD_CTX_new());
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
            return WriteOutcome::EncodingFailed;
    }
    switch (streamContent(input, regions, contentLength, output, context.get())) {
    case StreamResult::Done:
        break;
    case StreamResult::ReadFailed:
        return WriteOutcome::ReadFailed;
    case StreamResult::WriteFailed:
        return WriteOutcome::WriteFailed;
    case StreamResult::Cancelled:
        return WriteOutcome::Cancelled;
    }
    std::vector<unsigned char> digest;
    if (context && !finishDigest(context.get(), digest))
        return WriteOutcome::EncodingFailed;
    // Without hashing, the callback gets a null pointer and length 0.
    if (!finish(context ? digest.data() : nullptr, digest.size()))
        return WriteOutcome::SignFailed;

    // The head already written promised these lengths.
    SignedDataParts after;
    // The tail is compared by size alone, because completing the signers changes its bytes. A
    // signature grown from 256 to 257 bytes would leave the outer lengths, already written, too
    // small.
    if (!partsOf(encodeCms(cms), after) || after.head != before.head ||
        after.contentType != before.contentType || after.tail.size() != before.tail.size())
        return WriteOutcome::EncodingFailed;
    return writeAll(output, after.tail.data(), after.tail.size()) ? WriteOutcome::Done
                                                                  : WriteOutcome::WriteFailed;
}

} // namespace kv::sign
