#include "installedlist.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "calistfile.h"

namespace trustlist {

namespace {

// A caCertsList holds a few hundred certificates; anything much larger is
// read no further than this.
constexpr std::size_t largestInstalledList = 16u * 1024u * 1024u;

bool parseSequence(const std::string& text, unsigned long long& number)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    number = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

} // namespace

std::vector<std::string> pemBlocks(const std::string& text)
{
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    std::vector<std::string> blocks;
    std::size_t from = text.find(begin);
    while (from != std::string::npos) {
        const std::size_t to = text.find(end, from);
        if (to == std::string::npos)
            break;
        blocks.push_back(text.substr(from, to + end.size() - from));
        from = text.find(begin, to);
    }
    return blocks;
}

InstalledList readInstalledList(const std::string& path)
{
    InstalledList installed;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return installed;
    installed.present = true;
    std::string text;
    char chunk[65536];
    while (text.size() < largestInstalledList && file.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(file.gcount()));

    const std::string prefix = sequenceHeaderLine;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            installed.sequenceNumber = line.substr(prefix.size());
            break;
        }
        if (line.empty() || line[0] != '#')
            break; // the header is over
    }
    installed.blocks = pemBlocks(text);
    return installed;
}

std::string refusedReplacement(const InstalledList& installed, const TrustedList& list,
                               const std::string& text)
{
    unsigned long long before = 0;
    if (!installed.present || !parseSequence(installed.sequenceNumber, before))
        return {}; // nothing imported before, or the shipped list: no number to keep
    unsigned long long now = 0;
    if (!parseSequence(list.sequenceNumber, now))
        return "il numero di sequenza della lista (" + list.sequenceNumber +
               ") non è un numero: impossibile confrontarlo con quello installato (" +
               installed.sequenceNumber + ")";
    if (now < before)
        return "la lista ha numero di sequenza " + list.sequenceNumber +
               ", anteriore a quello installato (" + installed.sequenceNumber +
               "): una lista più vecchia può riportare autorità revocate nel frattempo";
    if (now == before && pemBlocks(text) != installed.blocks)
        return "la lista ha lo stesso numero di sequenza di quella installata (" +
               installed.sequenceNumber + ") ma autorità diverse";
    return {};
}

} // namespace trustlist
