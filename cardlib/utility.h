// Logging and small helpers shared by the card library and the verification
// wrappers.
#pragma once

#include <cstddef>

#include <QString>

// Appends one line "dd/MM/yyyy hh:mm:ss : <place> <text>" to
// ~/.vaki/kvcrypto.log. Never throws; on failure it says so on stdout.
void logit(QString const& place, QString const& text);

namespace kv {

// Copies at most `count` bytes of `src` into `dst` (capacity `dstSize`) and
// NUL-terminates. Returns false, writing only the terminator, when the text
// does not fit: callers refuse instead of truncating.
bool copyBounded(char* dst, std::size_t dstSize, const char* src, std::size_t count);

// Lower-case hexadecimal without leading zeros, as the log lines want it.
QString hex(unsigned long value);

// "<call>, retcode: 0x0<hex>": the form PKCS#11 failures take in the log.
QString p11Failure(const char* call, unsigned long rv);
// "<call>, retcode:0x<hex>": the form PC/SC failures take in the log.
QString pcscFailure(const char* call, unsigned long rv);

} // namespace kv
