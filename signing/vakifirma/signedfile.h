// Reading a signed file: CMS SignedData in DER, or the same in base 64 (with
// or without a PEM frame), as Italian ".p7m" files come in both.
#pragma once

#include <string>

#include "sslptr.h"

namespace vakifirma {

struct SignedFile
{
    CmsPtr cms;        // null on failure
    std::string error; // Italian text on failure
    bool base64 = false;
};

SignedFile readSignedFile(const std::string& path);

// What is wrong with --content for a file whose content is (or is not)
// embedded; empty when nothing is.
std::string contentOptionProblem(bool embedded, bool contentGiven);

// Whether the file is a signed file, and whether its content is embedded,
// read from the structure around the content without reading the content.
struct SignedFileLayout
{
    bool readable = false;
    bool embedded = false;
};
SignedFileLayout signedFileLayout(const std::string& path);

} // namespace vakifirma
