// What every PKCS#11 test starts from: a fresh HOME (so the log is the
// test's own), a fresh SoftHSM2 store and an empty shim configuration.
#pragma once

#include <cstddef>
#include <cstring>

#include <dlfcn.h>

#include <openssl/crypto.h>

#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/support/temphome.h"

struct P11TestEnv
{
    TempHome home;
    SoftHsmToken hsm;
    ShimConfig shim;
};

// The PINs the tests use; none of them may ever reach the log.
namespace testpins {
constexpr const char* so = "73915824";
constexpr const char* user = "51842736";
constexpr const char* changed = "60372918";
constexpr const char* wrong = "99999990";
} // namespace testpins

// A PIN in a buffer of our own, with room for the terminator the library
// writes and for trailing bytes that must not reach the module; wiped when
// the test is done with it.
class PinBuffer
{
public:
    explicit PinBuffer(const char* pin, const char* trailing = "")
    {
        std::strncpy(bytes, pin, sizeof bytes - 1);
        std::strncat(bytes, trailing, sizeof bytes - 1 - std::strlen(bytes));
    }
    ~PinBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
    PinBuffer(const PinBuffer&) = delete;
    PinBuffer& operator=(const PinBuffer&) = delete;

    char* data() { return bytes; }
    char at(std::size_t i) const { return bytes[i]; }

private:
    char bytes[32] = {};
};

// Whether the shim is mapped in the process (a module that was unloaded is
// not).
inline bool shimResident()
{
    void* handle = dlopen(ShimConfig::moduleName, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}
