// Reading fields of an already decoded certificate: the pieces the public
// extractors of certfields.cpp are built from.
#pragma once

#include <cstddef>
#include <string>

#include <openssl/x509.h>

namespace kv::cert {

// The working buffers of the tax-code and name rules hold 1024 bytes, so the
// texts they look into are cut at 1023 characters.
inline constexpr std::size_t kScratchText = 1023;

// Value of the first attribute `nid` of `name`, UTF-8 decoded to one byte per
// character and cut at the first NUL. False when the attribute is absent.
bool nameAttribute(const X509_NAME* name, int nid, std::string& text);

// The subject's first commonName, as above and cut at kScratchText.
bool subjectCommonName(const X509* cert, std::string& text);

// The subject printed on one line (RFC 2253 style, certificate order), first
// line only, at most 2047 characters. False when it cannot be printed.
bool subjectLine(const X509* cert, std::string& text);

// First octet of the KeyUsage extension; -1 when the extension is absent,
// unreadable or empty.
int keyUsageOctet(const X509* cert);

// A new-generation certificate: nonRepudiation, and a common name that lacks
// the "last/first/taxcode/..." form (or no common name at all).
bool isNewGeneration(const X509* cert);

// Field `index` (0-based) of a "/"-separated text; it exists only when the
// "/" that ends it is there.
bool slashField(const std::string& text, std::size_t index, std::string& field);

} // namespace kv::cert
