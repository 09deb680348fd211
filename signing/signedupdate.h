// Changing a signed file: its structure read into memory around the
// embedded content, changed there, and written beside the old file with the
// content copied across once; the old file is replaced only when the new one
// is complete.
#pragma once

#include "cmswriter.h"
#include "owners.h"
#include "signedinput.h"

namespace kv::sign {

struct SignedFileInMemory
{
    SignedInput input;
    CmsPtr cms;
    bool embedded() const { return input.parts.embedded; }
};

// Reads the signed file (DER, else base-64). False with ErrNum set:
// KVERR_OPEN_INPUT when it cannot be opened, KVERR_UNPACK_CMS when it holds
// no SignedData.
bool loadSignedFile(const char* path, SignedFileInMemory& file);
// The same for a file already open; KVERR_UNPACK_CMS when it holds none.
bool loadSignedFile(FileDescriptor input, SignedFileInMemory& file);

// Writes the changed structure over `path`, the embedded content (if any)
// copied from the old file and hashed when `hash` is set; `finish` completes
// the signers once the content has gone through.
WriteOutcome replaceSignedFile(const char* path, SignedFileInMemory& file, bool hash,
                               const FinishSigners& finish);

} // namespace kv::sign
