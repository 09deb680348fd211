// Makes the signed file that costs a careless reader most: the content of a
// detached signature embedded as OCTET STRINGs of one byte each inside a
// constructed one, every length of the structure indefinite. The signature
// stays valid, so verifiers have to read all of it.
//
//   tinypieces DETACHED.p7s CONTENT OUTPUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "signing/reading/signeddataparts.h"

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kIndefinite{0x80};
const Bytes kEndOfContents{0x00, 0x00};
// OBJECT IDENTIFIER signedData, whole element.
const Bytes kSignedDataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

void put(std::ostream& out, const Bytes& bytes)
{
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void open(std::ostream& out, unsigned char tag)
{
    put(out, {tag, 0x80});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: tinypieces DETACHED.p7s CONTENT OUTPUT\n";
        return 2;
    }
    std::ifstream signature(argv[1], std::ios::binary);
    const Bytes der{std::istreambuf_iterator<char>(signature), std::istreambuf_iterator<char>()};
    const kv::der::MemorySource source(der.data(), der.size());
    kv::sign::SignedDataParts parts;
    if (!kv::sign::readSignedData(source, parts) || parts.embedded) {
        std::cerr << argv[1] << ": not a detached signature\n";
        return 1;
    }
    std::ifstream content(argv[2], std::ios::binary);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    if (!content || !out) {
        std::cerr << "cannot open the content or the output\n";
        return 1;
    }
    open(out, 0x30); // ContentInfo
    put(out, kSignedDataOid);
    open(out, 0xA0);
    open(out, 0x30); // SignedData
    put(out, parts.head);
    open(out, 0x30); // encapsulated content
    put(out, parts.contentType);
    open(out, 0xA0);
    open(out, 0x24);
    for (char c; content.get(c);)
        put(out, {0x04, 0x01, static_cast<unsigned char>(c)});
    for (int i = 0; i < 3; ++i) // the pieces, [0], encapsulated content
        put(out, kEndOfContents);
    put(out, parts.tail);
    for (int i = 0; i < 3; ++i) // SignedData, [0], ContentInfo
        put(out, kEndOfContents);
    out.close();
    return out ? 0 : 1;
}
