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

} // namespace vakifirma
