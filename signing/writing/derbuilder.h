// A small DER builder for the structures OpenSSL has no functions for (the
// counter-signature's SignerInfo, the signing certificate v2 value): records
// of bytes joined and wrapped in tag-length headers.
//
// Two layers give the same bytes. The C-style one hands out raw records
// that the caller frees with FreeADATA, takes lists ended by a null and
// frees the records it is given:
//
//   ADATA* value = SEQUENCE(var_tlv(0x04, CreateADATA(hash, 32, 32), NULL), serial, NULL);
//
// The engine's own layer, in kv::der, does the same with owners, so that no
// way out of a function leaks a record:
//
//   AdataPtr value = der::sequence(der::tlv(0x04, der::create(hash, 32, 32)), std::move(serial));
//
// A null record counts as empty in both.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "reading/derreader.h"

struct ADATA
{
    unsigned long length = 0;
    std::unique_ptr<unsigned char[]> data;
};

// A record of `size` bytes holding the first `count` bytes of `data` (at most
// `size`; the rest is zero). A null `data` copies nothing.
ADATA* CreateADATA(const unsigned char* data, unsigned long size, unsigned long count);
// A record holding the bytes of `first` then those of `second`; frees both.
ADATA* ConcatenateADATA(ADATA* first, ADATA* second);
// tag, then the DER length of the records' bytes joined, then those bytes.
// The records (a list ended by a null) are freed.
ADATA* ConstructADATA(int tag, ...);
ADATA* var_tlv(int tag, ...);
ADATA* SEQUENCE(ADATA* first, ...);
ADATA* SET(ADATA* first, ...);
// INTEGER and BOOLEAN of these content bytes; a zero byte goes first when the
// first content byte has its top bit set, so that the value stays positive.
ADATA* _INTEGER(const unsigned char* data, unsigned long length);
ADATA* _BOOLEAN(const unsigned char* data, unsigned long length);
// Frees a record and its bytes; null is allowed.
void FreeADATA(ADATA* record);

using AdataPtr = std::unique_ptr<ADATA>;

namespace kv::der {

AdataPtr create(const unsigned char* data, unsigned long size, unsigned long count);
AdataPtr concatenate(AdataPtr first, AdataPtr second);
AdataPtr integer(const unsigned char* data, unsigned long length);
AdataPtr boolean(const unsigned char* data, unsigned long length);

// tag, length and the records' bytes one after the other.
AdataPtr construct(unsigned char tag, std::vector<AdataPtr> parts);

// A SET OF: like set(), with the elements in the ascending order of their
// encodings, as DER wants it.
AdataPtr sortedSet(std::vector<AdataPtr> elements);

inline std::vector<unsigned char> bytesOf(const ADATA& record)
{
    return {record.data.get(), record.data.get() + record.length};
}

template <typename... Parts> AdataPtr tlv(unsigned char tag, Parts&&... parts)
{
    std::vector<AdataPtr> list;
    (list.push_back(std::forward<Parts>(parts)), ...);
    return construct(tag, std::move(list));
}

template <typename... Parts> AdataPtr sequence(Parts&&... parts)
{
    return tlv(0x30, std::forward<Parts>(parts)...);
}

template <typename... Parts> AdataPtr set(Parts&&... parts)
{
    return tlv(0x31, std::forward<Parts>(parts)...);
}

} // namespace kv::der
