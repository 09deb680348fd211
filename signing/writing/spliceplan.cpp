/*
 * Turns a set of byte edits, held as offsets into an old file, into the edited copy, without ever
 * loading that file whole. A plan takes insertions first, then one enclose() call that adds header
 * replacements sized for them. writeSpliced() walks the sorted plan, optionally hashing a content
 * range midway, and calls `finish` before it writes the tail. Because sizes are fixed by then,
 * `finish` may only swap bytes of equal length.
 */
#include "writing/spliceplan.h"

#include <algorithm>

#include "writing/bytecopy.h"
#include "writing/derbuilder.h"
#include "writing/replacementfile.h"

namespace kv::sign {

namespace {

WriteOutcome outcomeOf(StreamResult result)
{
    switch (result) {
    case StreamResult::Done:
        return WriteOutcome::Done;
    case StreamResult::ReadFailed:
        return WriteOutcome::ReadFailed;
    case StreamResult::WriteFailed:
        break;
    case StreamResult::Cancelled:
        return WriteOutcome::Cancelled;
    }
    // WriteFailed breaks out to here, so a result with no case of its own also counts as a failed
    // write.
    return WriteOutcome::WriteFailed;
}

// The input between `from` and `to` with the splices that fall there.
WriteOutcome writePiece(int input, std::uint64_t from, std::uint64_t to,
                        const std::vector<Splice>& splices, int output)
{
    std::uint64_t at = from;
    for (const Splice& splice : splices) {
        if (splice.at < from || splice.at > to)
            continue;
        // `at` is the first old byte not yet consumed. After a splice at 10 that removes 2 it is
        // 12, so another at 11 overlaps and fails, as does one that runs past `to`.
        if (splice.at < at || splice.at + splice.removed > to)
            return WriteOutcome::EncodingFailed;
        const StreamResult copied = copyBytes(input, at, splice.at, output);
        if (copied != StreamResult::Done)
            return outcomeOf(copied);
        if (!writeAll(output, splice.bytes.data(), splice.bytes.size()))
            return WriteOutcome::WriteFailed;
        at = splice.at + splice.removed;
    }
    return outcomeOf(copyBytes(input, at, to, output));
}

} // namespace

std::size_t SplicePlan::insert(std::uint64_t at, std::vector<unsigned char> bytes)
{
    // enclose() only appends and ordered() sorts a copy, so the returned index stays valid.
    splices.push_back(Splice{at, 0, std::move(bytes)});
    return splices.size() - 1;
}

void SplicePlan::enclose(std::vector<Span> elements)
{
    // From the inside out: an inner header that grows makes its parent grow.
    std::sort(elements.begin(), elements.end(),
              [](const Span& a, const Span& b) { return a.end - a.start < b.end - b.start; });
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Span& element = elements[i];
        const bool twice =
            i > 0 && elements[i - 1].start == element.start && elements[i - 1].end == element.end;
        if (element.indefinite || twice)
            continue;
        std::int64_t growth = 0;
        for (const Splice& splice : splices)
            if (splice.at >= element.contentStart &&
                splice.at + splice.removed <= element.contentEnd)
                growth += static_cast<std::int64_t>(splice.bytes.size()) -
                          static_cast<std::int64_t>(splice.removed);
        if (growth == 0)
            continue;
        // Growth may be negative when a long-form inner header shrinks: 30 82 00 05 gaining one
        // byte becomes 30 06, a change of -1 for the parent. The unsigned sum wraps to the right
        // length.
        const std::uint64_t length =
            element.contentEnd - element.contentStart + static_cast<std::uint64_t>(growth);
        std::vector<unsigned char> header{element.tag};
        const std::vector<unsigned char> octets = der::lengthOctets(length);
        header.insert(header.end(), octets.begin(), octets.end());
        // Kept as a splice so that larger elements count it too: content growing from 120 to 130
        // bytes turns a 2-byte header into 3, and the parent grows by 11.
        splices.push_back(Splice{element.start, element.contentStart - element.start, header});
    }
}

bool SplicePlan::replace(std::size_t index, const std::vector<unsigned char>& bytes)
{
    // Equal size is required because the enclosing headers already encode it.
    if (index >= splices.size() || splices[index].bytes.size() != bytes.size())
        return false;
    splices[index].bytes = bytes;
    return true;
}

std::vector<Splice> SplicePlan::ordered() const
{
    std::vector<Splice> sorted = splices;
    // At one offset, what is inserted goes before the header replaced there:
    // the insertion belongs to the element before.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Splice& a, const Splice& b) {
        // With an insertion and a 2-byte header replacement both at 40, the reverse order would
        // move writePiece() to 42 and make it reject the insertion. Insertions at one offset keep
        // their call order.
        return a.at != b.at ? a.at < b.at : a.removed < b.removed;
    });
    return sorted;
}

WriteOutcome writeSpliced(int input, std::uint64_t size, SplicePlan& plan, const ContentPass* pass,
                          const std::function<bool()>& finish, int output)
{
    std::uint64_t at = 0;
    if (pass != nullptr) {
        std::vector<Splice> before;
        for (const Splice& splice : plan.ordered()) {
            // An insertion right before the content (a digest algorithm
            // added last) is written before it.
            if (splice.at < pass->from || (splice.at == pass->from && splice.removed == 0))
                before.push_back(splice);
            else if (splice.at < pass->to)
                return WriteOutcome::EncodingFailed;
        }
        WriteOutcome outcome = writePiece(input, 0, pass->from, before, output);
        if (outcome != WriteOutcome::Done)
            return outcome;
        outcome = outcomeOf(copyHashing(input, pass->from, pass->to, output, pass->regions,
                                        pass->length, pass->digest));
        if (outcome != WriteOutcome::Done)
            return outcome;
        at = pass->to;
    }
    if (!finish())
        return WriteOutcome::SignFailed;
    std::vector<Splice> after;
    // The plan is sorted afresh because ordered() returns copies, and those taken before `finish`
    // would still hold the old bytes.
    for (const Splice& splice : plan.ordered())
        if (splice.at >= at)
            after.push_back(splice);
    return writePiece(input, at, size, after, output);
}

} // namespace kv::sign
