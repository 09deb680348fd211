// The tags and object identifiers the signed-file readers and writers look
// for, in one place.
#pragma once

#include <vector>

namespace kv::der::tags {

constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kOctetStringConstructed = 0x24;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kExplicit0 = 0xA0;
constexpr unsigned char kImplicit1 = 0xA1;

// OBJECT IDENTIFIER 1.2.840.113549.1.7.2 (signedData), whole element.
inline const std::vector<unsigned char> kSignedDataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                       0xF7, 0x0D, 0x01, 0x07, 0x02};

} // namespace kv::der::tags
