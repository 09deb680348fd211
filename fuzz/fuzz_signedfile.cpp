// The reader of signed files: what adding a signer, counter-signing and
// verifying parse from files that come from outside, DER or base-64. The
// bytes go through an in-memory file, the way a signed file on disk would:
// layout read around the content, the rest decoded by OpenSSL, the content
// walked and hashed.
//
// The seeds in corpus/signedfile are files written by the signing tests
// (tests/signing run with VAKI_KEEP_SIGNED_FILES=<folder> keeps them).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "signing/reading/loadedfile.h"
#include "signing/writing/cmswriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kv::sign::FileDescriptor file(memfd_create("signed", MFD_CLOEXEC));
    if (!file.valid() || !kv::sign::writeAll(file.get(), data, size) ||
        lseek(file.get(), 0, SEEK_SET) != 0)
        return 0;
    kv::sign::SignedFileInMemory signedFile;
    if (!kv::sign::loadSignedFile(std::move(file), signedFile))
        return 0;
    const kv::sign::SignedDataParts& parts = signedFile.input.parts;
    const kv::der::FileSource& source = *signedFile.input.source;
    std::vector<unsigned char> digest;
    kv::sign::hashContent(source.descriptor(), kv::sign::contentRegions(source, parts),
                          parts.contentLength, digest);
    // Written back without the content, the structure must read again.
    const std::vector<unsigned char> again = kv::sign::encodeCms(signedFile.cms.get());
    const kv::der::MemorySource reread(again.data(), again.size());
    kv::sign::SignedDataParts rereadParts;
    kv::sign::readSignedData(reread, rereadParts);
    return 0;
}
