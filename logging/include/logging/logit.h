// The log of the card library and of the verification wrappers: one line per
// certificate check and per failed device call, in ~/.vaki/kvcrypto.log.
#pragma once

#include <QString>

// Appends one line "dd/MM/yyyy hh:mm:ss : <place> <text>" to
// ~/.vaki/kvcrypto.log. Never throws; on failure it says so on stdout.
void logit(QString const& place, QString const& text);

namespace kv {

// Lower-case hexadecimal without leading zeros, as the log lines want it.
QString hex(unsigned long value);

// "<call>, retcode: 0x0<hex>": the form PKCS#11 failures take in the log.
QString p11Failure(const char* call, unsigned long rv);
// "<call>, retcode:0x<hex>": the form PC/SC failures take in the log.
QString pcscFailure(const char* call, unsigned long rv);

} // namespace kv
