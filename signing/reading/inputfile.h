// Opening a signed file we did not write: DER, or base-64 text (with or
// without PEM armour) decoded into a private temporary file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reading/derreader.h"
#include "reading/filedescriptor.h"
#include "reading/signeddataparts.h"

namespace kv::sign {

// How a base-64 file was laid out, so that a changed copy can be written
// back in the form it came in.
struct TextForm
{
    bool base64 = false;   // false: the file is DER (or BER) as it stands
    std::string armour;    // the PEM name ("PKCS7", "CMS"), empty when bare
    std::size_t width = 0; // characters per line; 0: all on one line
    bool crlf = false;     // lines end with CR LF
};

struct SignedInput
{
    FileDescriptor file; // the file itself, or the decoded copy
    std::unique_ptr<der::FileSource> source;
    SignedDataParts parts;
    TextForm text;
};

// False when the file holds no SignedData either way. `file` must be open
// for reading at its start.
bool openSignedInput(FileDescriptor file, SignedInput& input);

// Decodes base-64 text from `input` into `output`, skipping lines that start
// with "-----" (PEM armour). False on a character outside the alphabet.
bool decodeBase64(int input, int output);

} // namespace kv::sign
