// Reading a signed file: CMS SignedData in DER, or the same in base 64 (with
// or without a PEM frame), as Italian ".p7m" files come in both. The
// structure is read into memory around the embedded content, which stays in
// the file and is read as a stream: a signed file of gigabytes is verified in
// little memory.
#pragma once

#include <openssl/bio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "reading/loadedfile.h"

namespace kv::sign {

struct SignedFile
{
    SignedFileInMemory file; // its cms holds no content
    std::string error;       // Italian text on failure, empty on success
    bool notSigned = false;  // the file was read, but holds no signed data

    bool ok() const { return error.empty(); }
    bool embedded() const { return file.embedded(); }
    CMS_ContentInfo* cms() const { return file.cms.get(); }
};

SignedFile readSignedFile(const std::string& path);

// Told the bytes passed on so far and the content's length after each
// buffer; answering false stops the copy.
using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Writes the embedded content into `sink`; false when it cannot be read or
// `progress` stopped it.
bool copyEmbeddedContent(const SignedFile& signedFile, BIO* sink,
                         const CopyProgress& progress = CopyProgress());

} // namespace kv::sign
