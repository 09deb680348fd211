// Keeps OpenSSL errors raised in the library out of the caller's error queue.
#pragma once

#include <openssl/err.h>

namespace trevel {

class ErrorMark
{
public:
    ErrorMark() { ERR_set_mark(); }
    ~ErrorMark() { ERR_pop_to_mark(); }
    ErrorMark(const ErrorMark&) = delete;
    ErrorMark& operator=(const ErrorMark&) = delete;
};

} // namespace trevel
