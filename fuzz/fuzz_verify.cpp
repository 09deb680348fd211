// Arbitrary bytes as a signed file given to `vakifirma verify`: read as DER
// or base 64, every signature, counter-signature and signing-certificate
// attribute checked and the report printed, without reading or writing
// outside what the file holds. A detached signature is checked against a
// fixed content.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "signing/verification.h"
#include "signing/verifyreport.h"
#include "trevel.h"
#include "vakifirma/verdictexit.h"

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// A file in memory holding these bytes, and the path that opens it.
bool writeFile(const Descriptor& file, const uint8_t* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t written = write(file.get(), data + done, size - done);
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string pathOf(const Descriptor& file)
{
    return "/proc/self/fd/" + std::to_string(file.get());
}

struct NullBuffer : std::streambuf
{
    int overflow(int c) override { return c; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No list of authorities: the trust check runs and trusts no one. No
    // network either: a certificate of the input would send the revocation
    // check to whatever address it names.
    static const kv::sign::TrustList trust("/nonexistent-vakifirma-fuzz");
    static const bool offline = setCheckCRL(0) != 0;
    (void)offline;
    static const Descriptor content(memfd_create("content", MFD_CLOEXEC));
    static const bool contentWritten =
        writeFile(content, reinterpret_cast<const uint8_t*>("contenuto\n"), 10);

    const Descriptor file(memfd_create("signed", MFD_CLOEXEC));
    if (file.get() < 0 || !writeFile(file, data, size) || !contentWritten)
        return 0;
    NullBuffer sink;
    std::ostream out(&sink);
    for (const auto& withContent : {std::optional<std::string>(), std::optional(pathOf(content))}) {
        const kv::sign::Verification verification =
            kv::sign::verifySignedFile(pathOf(file), withContent, trust);
        if (verification.error.empty())
            kv::sign::printVerification(out, "fuzz", verification);
        vakifirma::verificationExit(verification);
    }
    return 0;
}
