// The certification authorities the library trusts: the certificates of a PEM
// bundle (caCertsList of the working folder).
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace trevel {

struct X509Free
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The bundle's bytes as read from its file.
struct CaListFile
{
    bool readable = false; // the file could be opened and read
    std::string text;
};

struct CaList
{
    std::vector<X509Ptr> authorities;
    bool readable = false; // the file could be opened
    int damaged = 0;       // PEM blocks that could not be decoded, skipped
};

// Reads the file whole; decodes nothing.
CaListFile readCaListFile(const std::string& path);

// Decodes every "CERTIFICATE" block of the bundle; text outside the blocks
// (comments) is ignored, blocks of other kinds are skipped.
CaList decodeCaList(const CaListFile& file);

// Both steps at once.
CaList loadCaList(const std::string& path);

} // namespace trevel
