#include "calist.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <cstdio>

namespace trevel {

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A certificate list holds no encrypted blocks: refuse any passphrase request
// instead of letting OpenSSL prompt on the terminal.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

// Ends where the list has no further block, however it ends.
bool endOfList(unsigned long error)
{
    return error == 0 ||
           (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE);
}

} // namespace

CaListFile readCaListFile(const std::string& path)
{
    CaListFile file;
    FilePtr stream(std::fopen(path.c_str(), "rb"));
    if (!stream)
        return file;
    // Decoding reads from memory, whose length is an int: a bundle beyond it
    // (no real one comes near) counts as unreadable, like a folder, which
    // opens but cannot be read.
    constexpr std::size_t largest = INT_MAX;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) {
        if (count > largest - file.text.size()) {
            file.text.clear();
            return file;
        }
        file.text.append(chunk, count);
    }
    file.readable = std::ferror(stream.get()) == 0;
    if (!file.readable)
        file.text.clear();
    return file;
}

CaList decodeCaList(const CaListFile& file)
{
    CaList list;
    list.readable = file.readable;
    if (!file.readable || file.text.empty())
        return list;
    BioPtr bio(BIO_new_mem_buf(file.text.data(), static_cast<int>(file.text.size())));
    if (!bio)
        return list;

    for (;;) {
        const long start = BIO_tell(bio.get());
        ERR_set_mark();
        X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
        const unsigned long error = cert ? 0 : ERR_peek_last_error();
        ERR_pop_to_mark(); // the caller's error queue stays as it was
        if (cert) {
            list.authorities.push_back(std::move(cert));
            continue;
        }
        if (endOfList(error))
            break;
        // A damaged block is consumed up to its end line (or the end of the
        // text); reading on picks up the next block.
        ++list.damaged;
        if (BIO_eof(bio.get()) || BIO_tell(bio.get()) == start)
            break;
    }
    return list;
}

CaList loadCaList(const std::string& path)
{
    return decodeCaList(readCaListFile(path));
}

} // namespace trevel
