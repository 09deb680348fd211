// A small DER builder for the structures OpenSSL has no functions for (the
// counter-signature's SignerInfo, the signing certificate v2 value): records
// of bytes joined and wrapped in tag-length headers.
//
//   AdataPtr value = SEQUENCE(var_tlv(0x04, CreateADATA(hash, 32, 32)), _INTEGER(serial, n));
//
// A null record counts as empty. Records own their bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct ADATA
{
    unsigned long length = 0;
    std::unique_ptr<unsigned char[]> data;
};
using AdataPtr = std::unique_ptr<ADATA>;

// A record of `size` bytes holding the first `count` bytes of `data` (at most
// `size`; the rest is zero). A null `data` copies nothing.
AdataPtr CreateADATA(const unsigned char* data, unsigned long size, unsigned long count);

// A record holding the bytes of `first` then those of `second`; both inputs
// are consumed.
AdataPtr ConcatenateADATA(AdataPtr first, AdataPtr second);

// INTEGER and BOOLEAN of these content bytes; a zero byte goes first when the
// first content byte has its top bit set, so that the value stays positive.
AdataPtr _INTEGER(const unsigned char* data, unsigned long length);
AdataPtr _BOOLEAN(const unsigned char* data, unsigned long length);

namespace kv::der {

// The DER length octets for `length`: one byte below 128, else 0x80 + n and n
// big-endian bytes.
std::vector<unsigned char> lengthOctets(std::uint64_t length);

// tag, length and the records' bytes one after the other.
AdataPtr construct(unsigned char tag, std::vector<AdataPtr> parts);

// A SET OF: like SET, with the elements in the ascending order of their
// encodings, as DER wants it.
AdataPtr sortedSet(std::vector<AdataPtr> elements);

inline std::vector<unsigned char> bytesOf(const ADATA& record)
{
    return {record.data.get(), record.data.get() + record.length};
}

} // namespace kv::der

// tag, then the DER length of the records' bytes joined, then those bytes.
template <typename... Parts> AdataPtr ConstructADATA(unsigned char tag, Parts&&... parts)
{
    std::vector<AdataPtr> list;
    (list.push_back(std::forward<Parts>(parts)), ...);
    return kv::der::construct(tag, std::move(list));
}

template <typename... Parts> AdataPtr var_tlv(unsigned char tag, Parts&&... parts)
{
    return ConstructADATA(tag, std::forward<Parts>(parts)...);
}

template <typename... Parts> AdataPtr SEQUENCE(Parts&&... parts)
{
    return ConstructADATA(0x30, std::forward<Parts>(parts)...);
}

template <typename... Parts> AdataPtr SET(Parts&&... parts)
{
    return ConstructADATA(0x31, std::forward<Parts>(parts)...);
}
