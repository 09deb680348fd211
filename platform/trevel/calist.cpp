#include "calist.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace trevel {

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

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

CaList loadCaList(const std::string& path)
{
    CaList list;
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio)
        return list;
    list.readable = true;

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
        // file); reading on picks up the next block.
        ++list.damaged;
        if (BIO_eof(bio.get()) || BIO_tell(bio.get()) == start)
            break;
    }
    return list;
}

} // namespace trevel
