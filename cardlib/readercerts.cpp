// Every certificate of the open session's reader, read slot by slot. A module
// may make one token for each PIN of a card (OpenSC: authentication and
// signature), and the holder needs to see, and sign with, all of them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cardlib/kvP11.h"

namespace {

bool sameCertificate(const certData& a, const certData& b)
{
    return a.valueLen == b.valueLen && std::memcmp(a.value, b.value, a.valueLen) == 0;
}

// Drops the records from `first` on whose bytes an earlier record holds;
// the rest keep their order.
void dropRepeats(std::vector<certData>& certs, std::size_t first)
{
    std::size_t kept = first;
    for (std::size_t i = first; i < certs.size(); ++i) {
        const auto end = certs.begin() + static_cast<std::ptrdiff_t>(kept);
        const bool repeat = std::any_of(certs.begin(), end, [&](const certData& earlier) {
            return sameCertificate(earlier, certs[i]);
        });
        if (repeat)
            continue;
        if (kept != i)
            std::memcpy(&certs[kept], &certs[i], sizeof(certData));
        ++kept;
    }
    certs.resize(kept);
}

} // namespace

int kvReadReaderCerts(std::vector<certData>& certs, std::vector<unsigned long>* certSlots)
{
    std::vector<unsigned long> readerSlots;
    if (const int rc = kvGetReaderSlots(readerSlots); rc != 0)
        return rc;
    // The caller finds the session where it left it, on its own slot.
    const unsigned long home = kvGetSlot();
    for (const unsigned long slot : readerSlots) {
        const std::size_t from = certs.size();
        int rc = kvUseSlot(slot);
        if (rc == 0)
            rc = ReadAllCerts(certs);
        // What a failed slot read before its failure stays with the rest.
        dropRepeats(certs, from);
        if (certSlots != nullptr)
            certSlots->resize(certSlots->size() + (certs.size() - from), slot);
        if (rc != 0)
            return rc;
    }
    return kvUseSlot(home);
}
