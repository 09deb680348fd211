// Opening a signed file we did not write: DER, or base-64 text (with or
// without PEM armour) decoded into a private temporary file.
#pragma once

#include <cstdint>
#include <memory>

#include "reading/derreader.h"
#include "reading/filedescriptor.h"
#include "reading/signeddataparts.h"

namespace kv::sign {

struct SignedInput
{
    FileDescriptor file; // the file itself, or the decoded copy
    std::unique_ptr<der::FileSource> source;
    SignedDataParts parts;
};

// False when the file holds no SignedData either way. `file` must be open
// for reading at its start.
bool openSignedInput(FileDescriptor file, SignedInput& input);

// Decodes base-64 text from `input` into `output`, skipping lines that start
// with "-----" (PEM armour). False on a character outside the alphabet.
bool decodeBase64(int input, int output);

} // namespace kv::sign
