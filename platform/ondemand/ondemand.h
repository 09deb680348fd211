// Opening a shared library at its first use instead of at program start.
//
// Every library a program links is paid for before main() runs: the loader
// maps it, binds its symbols (libcrypto alone binds over 3000) and looks in
// it for most symbols that the other libraries bind. A library that only
// a few commands need is cheaper opened when one of them first calls it.
//
// A forwarding file defines, for each function it takes over, a function of
// the same name and type that resolves the library's own function once and
// then calls it. The program then links the forwarders instead of the
// library. Forwarders are built hidden, so that they serve their own binary
// only and never take the place of the real functions for anyone else.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace ondemand {

// Ends the program as the dynamic loader ends one whose library is missing.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "error while loading shared libraries: %s\n",
                 what != nullptr ? what : "unknown error");
    std::_Exit(127);
}

// The library's handle, opened on the first call and kept for the life of
// the process.
inline void* open(const char* soname)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        fail(dlerror());
    return handle;
}

template <typename Function> Function resolve(void* library, const char* name)
{
    void* address = dlsym(library, name);
    if (address == nullptr)
        fail(dlerror());
    return reinterpret_cast<Function>(address);
}

} // namespace ondemand

// Defines `name`, declared by the library's header, as a forwarder to the
// library's own `name`. `params` is the parameter list and `args` the
// matching argument list; a parameter list that differs from the header's
// leaves `name` overloaded, and the forwarder fails to build.
#define ONDEMAND_FORWARD(library, ret, name, params, args)                                         \
    ret name params                                                                                \
    {                                                                                              \
        static const auto real = ::ondemand::resolve<decltype(&name)>(library(), #name);           \
        return real args;                                                                          \
    }
