// A signed file read into memory around its embedded content: the structure
// OpenSSL decodes, without the content, and where the content and the other
// elements lie in the file, which stays open for the content to be read as a
// stream.
#pragma once

#include "cardlib/sslowners.h"
#include "reading/elementlayout.h"
#include "reading/inputfile.h"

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

} // namespace kv::sign
