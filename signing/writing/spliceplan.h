// A signed file changed by splicing: new bytes inserted at chosen places,
// the headers of the elements around them re-encoded for the bytes they
// gain (indefinite lengths need nothing), every other byte copied as read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "reading/contentstream.h"
#include "reading/elementlayout.h"
#include "writing/cmswriter.h"

namespace kv::sign {

struct Splice
{
    std::uint64_t at = 0;      // offset in the old file
    std::uint64_t removed = 0; // old bytes replaced from there
    std::vector<unsigned char> bytes;
};

class SplicePlan
{
public:
    // Inserts `bytes` at `at`; returns its index, for replace().
    std::size_t insert(std::uint64_t at, std::vector<unsigned char> bytes);

    // Re-encodes the definite-length headers of these elements, each of which
    // must enclose the insertions it grows by. Called once, after every
    // insertion; the elements may come in any order.
    void enclose(std::vector<Span> elements);

    // Replaces the bytes of an insertion with as many others (a signer's
    // final digest and signature); false when the sizes differ.
    bool replace(std::size_t index, const std::vector<unsigned char>& bytes);

    // The splices in the order of the file.
    std::vector<Splice> ordered() const;

    const std::vector<Splice>& all() const { return splices; }

private:
    std::vector<Splice> splices;
};

// What happens to the content while the old file is copied: the regions
// between `from` and `to` (which no splice may touch) are hashed into
// `digest`, then `finish` completes the insertions after `to`.
struct ContentPass
{
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    RegionWalk regions;
    std::uint64_t length = 0;
    EVP_MD_CTX* digest = nullptr;
};

// Writes the old file `input` of `size` bytes with the plan's splices to
// `output`. `finish` is called once every byte before `pass.to` is written
// (with no pass, before anything is), and may replace insertions.
WriteOutcome writeSpliced(int input, std::uint64_t size, SplicePlan& plan, const ContentPass* pass,
                          const std::function<bool()>& finish, int output);

} // namespace kv::sign
