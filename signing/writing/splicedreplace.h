// Changing a signed file: its structure read into memory around the
// embedded content (for what the change needs to know), the change spliced
// into a copy written beside the old file, and the old file replaced only
// when the new one is complete.
#pragma once

#include "cardlib/sslowners.h"
#include "reading/inputfile.h"
#include "writing/cmswriter.h"
#include "writing/spliceplan.h"

namespace kv::sign {

struct SignedFileInMemory
{
    SignedInput input;
    ssl::CmsPtr cms;
    bool embedded() const { return input.parts.embedded; }
};

// Reads the signed file (DER, else base-64). False with ErrNum set:
// KVERR_OPEN_INPUT when it cannot be opened, KVERR_UNPACK_CMS when it holds
// no SignedData.
bool loadSignedFile(const char* path, SignedFileInMemory& file);
// The same for a file already open; KVERR_UNPACK_CMS when it holds none.
bool loadSignedFile(FileDescriptor input, SignedFileInMemory& file);

// Where the elements of the loaded file lie. False with ErrNum set
// (KVERR_UNPACK_CMS) when they cannot be found.
bool layoutOf(const SignedFileInMemory& file, SignedLayout& layout);

// Writes the old file with the plan's splices over `path`. With `digest`
// set, the embedded content is hashed into it on the way; `finish`
// completes the insertions once the content has gone through.
WriteOutcome replaceSpliced(const char* path, const SignedFileInMemory& file,
                            const SignedLayout& layout, SplicePlan& plan, EVP_MD_CTX* digest,
                            const std::function<bool()>& finish);

} // namespace kv::sign
