/*
 * Builds DER elements from the inside out: each call copies the bytes of its parts into a new
 * record and frees the parts. The functions in kv::der do the work with owners; the C-style ones
 * below take ownership of the raw records they are given, call the same code and release the
 * result to the caller. A record passed in must therefore not be used or freed again.
 */
#include "writing/derbuilder.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace kv::der {

namespace {

AdataPtr recordOf(const std::vector<unsigned char>& bytes)
{
    return create(bytes.data(), bytes.size(), bytes.size());
}

// INTEGER and BOOLEAN share the sign rule.
AdataPtr signedValue(unsigned char tag, const unsigned char* data, unsigned long length)
{
    std::vector<unsigned char> content;
    if (data != nullptr && length > 0) {
        // A top bit in the first byte would make the value negative, so 80 becomes 00 80 and the
        // INTEGER is 02 02 00 80, while 7F stays as it is.
        if ((data[0] & 0x80) != 0)
            content.push_back(0);
        content.insert(content.end(), data, data + length);
    }
    return tlv(tag, recordOf(content));
}

} // namespace

AdataPtr create(const unsigned char* data, unsigned long size, unsigned long count)
{
    auto record = std::make_unique<ADATA>();
    record->length = size;
    // At least one byte is allocated, so that even an empty record has a valid pointer. The array
    // starts zeroed: size 32 with count 20 gives 20 copied bytes, then 12 zeros.
    record->data = std::make_unique<unsigned char[]>(size > 0 ? size : 1);
    if (data != nullptr)
        std::memcpy(record->data.get(), data, std::min(size, count));
    return record;
}

AdataPtr concatenate(AdataPtr first, AdataPtr second)
{
    std::vector<unsigned char> joined;
    // A null part is skipped; two nulls give an empty record, not a null one.
    for (const AdataPtr* part : {&first, &second})
        if (*part)
            joined.insert(joined.end(), (*part)->data.get(), (*part)->data.get() + (*part)->length);
    return recordOf(joined);
}

AdataPtr integer(const unsigned char* data, unsigned long length)
{
    return signedValue(0x02, data, length);
}

AdataPtr boolean(const unsigned char* data, unsigned long length)
{
    return signedValue(0x01, data, length);
}

AdataPtr construct(unsigned char tag, std::vector<AdataPtr> parts)
{
    // The length goes before the content, so the parts are summed first: 3 and 5 bytes under tag
    // 0x30 start with 30 08, and 200 bytes in all with 30 81 C8.
    std::uint64_t contentLength = 0;
    for (const AdataPtr& part : parts)
        if (part)
            contentLength += part->length;
    std::vector<unsigned char> bytes{tag};
    const std::vector<unsigned char> length = lengthOctets(contentLength);
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.reserve(bytes.size() + contentLength);
    for (const AdataPtr& part : parts)
        if (part)
            bytes.insert(bytes.end(), part->data.get(), part->data.get() + part->length);
    return recordOf(bytes);
}

AdataPtr sortedSet(std::vector<AdataPtr> elements)
{
    // Whole encodings are compared as unsigned bytes, header included, so 02 01 7F comes before 02
    // 02 01 00. A null element sorts first and adds no bytes.
    std::sort(elements.begin(), elements.end(), [](const AdataPtr& a, const AdataPtr& b) {
        const std::vector<unsigned char> left = a ? bytesOf(*a) : std::vector<unsigned char>{};
        const std::vector<unsigned char> right = b ? bytesOf(*b) : std::vector<unsigned char>{};
        return left < right;
    });
    return construct(0x31, std::move(elements));
}

} // namespace kv::der

namespace {

// The records of a list ended by a null, each owned from the moment it is
// read, so that they are freed whatever happens next.
std::vector<AdataPtr> takeList(ADATA* first, va_list rest)
{
    std::vector<AdataPtr> records;
    // A null first record gives an empty list. No record may appear twice, as each entry frees its
    // own.
    for (ADATA* record = first; record != nullptr; record = va_arg(rest, ADATA*))
        records.emplace_back(record);
    return records;
}

ADATA* constructed(int tag, ADATA* first, va_list rest)
{
    std::vector<AdataPtr> records = takeList(first, rest);
    return kv::der::construct(static_cast<unsigned char>(tag), std::move(records)).release();
}

} // namespace

ADATA* CreateADATA(const unsigned char* data, unsigned long size, unsigned long count)
{
    return kv::der::create(data, size, count).release();
}

ADATA* ConcatenateADATA(ADATA* first, ADATA* second)
{
    // The two must be different records, since both are freed here.
    return kv::der::concatenate(AdataPtr(first), AdataPtr(second)).release();
}

ADATA* ConstructADATA(int tag, ...)
{
    va_list rest;
    va_start(rest, tag);
    // The first record is read here so that the four list functions can share one helper. The tag
    // is an int because va_start needs a last named parameter that argument promotion leaves
    // unchanged.
    ADATA* first = va_arg(rest, ADATA*);
    ADATA* record = constructed(tag, first, rest);
    va_end(rest);
    return record;
}

ADATA* var_tlv(int tag, ...)
{
    va_list rest;
    va_start(rest, tag);
    ADATA* first = va_arg(rest, ADATA*);
    ADATA* record = constructed(tag, first, rest);
    va_end(rest);
    return record;
}

ADATA* SEQUENCE(ADATA* first, ...)
{
    va_list rest;
    va_start(rest, first);
    ADATA* record = constructed(0x30, first, rest);
    va_end(rest);
    return record;
}

ADATA* SET(ADATA* first, ...)
{
    va_list rest;
    va_start(rest, first);
    ADATA* record = constructed(0x31, first, rest);
    va_end(rest);
    return record;
}

ADATA* _INTEGER(const unsigned char* data, unsigned long length)
{
    return kv::der::integer(data, length).release();
}

ADATA* _BOOLEAN(const unsigned char* data, unsigned long length)
{
    return kv::der::boolean(data, length).release();
}

void FreeADATA(ADATA* record)
{
    // Records are made with new, so they must be freed here and not with free().
    AdataPtr owner(record);
}
