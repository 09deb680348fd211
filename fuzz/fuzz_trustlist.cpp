// The trusted-list reader: what vaki-trustlist makes of an administrator's
// download before and after its signature is checked. The bytes are parsed
// as the importer parses a file (no DTD, no network), the signature's shape
// judged, the list read, its authorities written as caCertsList text, and
// that text read back as the installed list a later import compares with.
//
// The seeds in corpus/trustlist are lists of tests/trustlist/make-trustlist.sh:
// signed, by the root's Id, with website-only and historic services, and the
// hostile names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "calistfile.h"
#include "installedlist.h"
#include "signatureshape.h"
#include "trustedlist.h"
#include "xmlinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (trustlist::refuseExternalResources(), true);
    (void)quiet;
    const trustlist::XmlInput input =
        trustlist::readXmlText(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    if (!input.doc)
        return 0;
    xmlNode* root = xmlDocGetRootElement(input.doc.get());
    for (xmlNode* signature : trustlist::signaturesOf(root))
        trustlist::refusedSignatureShape(input.doc.get(), signature);
    if (trustlist::XmlCharPtr id{xmlGetProp(root, reinterpret_cast<const xmlChar*>("Id"))})
        trustlist::namesRootById(input.doc.get(),
                                 "#" + std::string(reinterpret_cast<const char*>(id.get())));
    const trustlist::ListReading reading = trustlist::readTrustedList(input.doc.get());
    if (!reading.ok)
        return 0;
    const auto authorities = trustlist::grantedAuthorities(reading.list);
    const std::string text = trustlist::caListText(reading.list, authorities, "fuzz");
    trustlist::InstalledList installed;
    installed.present = true;
    installed.sequenceNumber = reading.list.sequenceNumber;
    installed.blocks = trustlist::pemBlocks(text);
    trustlist::refusedReplacement(installed, reading.list, text);
    trustlist::websiteOnlyServices(reading.list);
    return 0;
}
