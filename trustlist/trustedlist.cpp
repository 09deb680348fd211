/*
 * Copies the facts the importer needs out of the XML tree into plain structures that no longer
 * depend on it. Small helpers walk down by element name and pass null along, so a missing element
 * ends up as an empty string or an empty list instead of an error. Only a wrong root, a missing
 * scheme, sequence number or issue date makes the reading fail. Selection comes later, through
 * isGrantedAuthority; here services of every type and status are kept.
 */
#include "trustedlist.h"

#include <cstring>

#include "xmlowners.h"

namespace trustlist {

namespace {

constexpr const char* tslNamespace = "http://uri.etsi.org/02231/v2#";

// Accepts null, so the result of a lookup or an empty document's root can be passed without a
// test.
bool isTsl(const xmlNode* node, const char* name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
           node->ns != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), tslNamespace) == 0;
}

// The list's elements are looked for only where the format puts them, as
// direct children: anything elsewhere (inside the signature, say) is not read.
std::vector<xmlNode*> children(const xmlNode* parent, const char* name)
{
    std::vector<xmlNode*> found;
    if (parent == nullptr)
        return found;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (isTsl(child, name))
            found.push_back(child);
    return found;
}

// Takes the first match when an element is repeated, and gives null when there is none or the
// parent is null.
xmlNode* child(const xmlNode* parent, const char* name)
{
    const std::vector<xmlNode*> found = children(parent, name);
    return found.empty() ? nullptr : found.front();
}

// Descends one level per name. Once a level is missing, from stays null through the remaining
// names.
xmlNode* path(xmlNode* from, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        from = child(from, name);
    return from;
}

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // For "  12\n" first is 2 and the last non-blank is at 3, so the length is 3 - 2 + 1 = 2 and
    // "12" remains.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string textOf(const xmlNode* node)
{
    if (node == nullptr)
        return {};
    // libxml2 returns a newly allocated copy of the text, including that of nested elements; the
    // owner frees it on return.
    XmlCharPtr content(xmlNodeGetContent(node));
    return content ? trimmed(reinterpret_cast<const char*>(content.get())) : std::string();
}

// A multilingual name: the Italian one, else the English one, else the first.
std::string multilingualName(const xmlNode* names)
{
    std::string first;
    std::string english;
    for (xmlNode* name : children(names, "Name")) {
        // Also finds an xml:lang inherited from an enclosing element. The comparisons below are
        // exact, so "it-IT" does not count as "it".
        XmlCharPtr lang(xmlNodeGetLang(name));
        const std::string language = lang ? reinterpret_cast<const char*>(lang.get()) : "";
        const std::string text = textOf(name);
        // Italian ends the search at once, while the other candidates must wait for the loop to
        // finish: with names in "de", "en" and "it" order, the third is returned.
        if (language == "it")
            return text;
        if (language == "en" && english.empty())
            english = text;
        if (first.empty())
            first = text;
    }
    return english.empty() ? first : english;
}

// A service without ServiceInformation still yields an entry, with empty type and status, which
// isGrantedAuthority then rejects.
TrustService readService(xmlNode* service, const std::string& provider)
{
    TrustService read;
    read.provider = provider;
    xmlNode* information = child(service, "ServiceInformation");
    read.type = textOf(child(information, "ServiceTypeIdentifier"));
    read.status = textOf(child(information, "ServiceStatus"));
    read.name = multilingualName(child(information, "ServiceName"));
    // A service may have several DigitalId elements, and some hold no X509Certificate; those add
    // nothing and are not counted as undecodable.
    for (xmlNode* digitalId : children(child(information, "ServiceDigitalIdentity"), "DigitalId"))
        for (xmlNode* cert : children(digitalId, "X509Certificate")) {
            // An empty result marks text that could not be decoded. It is counted, and the service
            // keeps its other certificates.
            Der der = decodeListCertificate(textOf(cert));
            if (der.empty())
                ++read.undecodable;
            else
                read.certificates.push_back(std::move(der));
        }
    return read;
}

} // namespace

ListReading readTrustedList(xmlDoc* doc)
{
    ListReading reading;
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!isTsl(root, "TrustServiceStatusList")) {
        reading.error = "il documento non è una lista di fiducia (TrustServiceStatusList)";
        return reading;
    }
    xmlNode* scheme = child(root, "SchemeInformation");
    TrustedList& list = reading.list;
    list.version = textOf(child(scheme, "TSLVersionIdentifier"));
    list.sequenceNumber = textOf(child(scheme, "TSLSequenceNumber"));
    list.issued = textOf(child(scheme, "ListIssueDateTime"));
    list.nextUpdate = textOf(path(scheme, {"NextUpdate", "dateTime"}));
    list.territory = textOf(child(scheme, "SchemeTerritory"));
    list.schemeName = multilingualName(child(scheme, "SchemeName"));
    // These facts are required; version, territory, name and next update may be empty. On this
    // return the list is partly filled, so callers must look at ok first.
    if (scheme == nullptr || list.sequenceNumber.empty() || list.issued.empty()) {
        reading.error = "la lista di fiducia non ha numero di sequenza o data di emissione";
        return reading;
    }
    for (xmlNode* provider :
         children(child(root, "TrustServiceProviderList"), "TrustServiceProvider")) {
        // Read once for each provider and copied into each of its services, which are stored in
        // one flat list in document order.
        const std::string providerName =
            multilingualName(path(provider, {"TSPInformation", "TSPName"}));
        for (xmlNode* service : children(child(provider, "TSPServices"), "TSPService"))
            list.services.push_back(readService(service, providerName));
    }
    reading.ok = true;
    return reading;
}

// Both identifiers must match in full, character by character; a different ending or letter case
// means not granted.
bool isGrantedAuthority(const TrustService& service)
{
    return service.type == serviceTypeCaQc && service.status == statusGranted;
}

} // namespace trustlist
