// Changing a signed file: the change spliced into a copy written beside the
// old file, and the old file replaced only when the new one is complete.
#pragma once

#include <functional>

#include <openssl/evp.h>

#include "reading/elementlayout.h"
#include "reading/loadedfile.h"
#include "writing/cmswriter.h"
#include "writing/spliceplan.h"

namespace kv::sign {

// Writes the old file with the plan's splices over `path`. With `digest`
// set, the embedded content is hashed into it on the way; `finish`
// completes the insertions once the content has gone through.
WriteOutcome replaceSpliced(const char* path, const SignedFileInMemory& file,
                            const SignedLayout& layout, SplicePlan& plan, EVP_MD_CTX* digest,
                            const std::function<bool()>& finish);

} // namespace kv::sign
