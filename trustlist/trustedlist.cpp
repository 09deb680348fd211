/*
 * Turns a parsed trusted list into plain data and tells which of its services count as
 * authorities. readTrustedList goes from the root to the scheme, then through providers and
 * services, copying texts into strings and handing each service to readService. The lookups accept
 * a null parent, so an optional element that is missing ends up as empty text or an empty loop
 * rather than an error. Services of every type and status are kept in the list; isGrantedAuthority
 * and websiteOnlyServices sort them afterwards. The signature plays no part here: a successful
 * reading says nothing about who issued the list.
 */
#include "trustedlist.h"

#include <cstring>

#include "xmlowners.h"

namespace trustlist {

namespace {

constexpr const char* tslNamespace = "http://uri.etsi.org/02231/v2#";
constexpr const char* qualificationsNamespace =
    "http://uri.etsi.org/TrstSvc/SvcInfoExt/eSigDir-1999-93-EC-TrustedList/#";
constexpr const char* usagePrefix = "http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/";

bool isElement(const xmlNode* node, const char* name, const char* ns)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
           node->ns != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0;
}

bool isTsl(const xmlNode* node, const char* name)
{
    return isElement(node, name, tslNamespace);
}

// The list's elements are looked for only where the format puts them, as
// direct children: anything elsewhere (inside the signature, say) is not read.
std::vector<xmlNode*> children(const xmlNode* parent, const char* name,
                               const char* ns = tslNamespace)
{
    std::vector<xmlNode*> found;
    if (parent == nullptr)
        return found;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (isElement(child, name, ns))
            found.push_back(child);
    return found;
}

// The first match when there are several, null when there is none or when the parent is null.
xmlNode* child(const xmlNode* parent, const char* name)
{
    const std::vector<xmlNode*> found = children(parent, name);
    return found.empty() ? nullptr : found.front();
}

// A missing step turns from into null, and the remaining steps keep it null, so the caller tests
// or passes on one result only.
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
    // Blank text must leave here, because the subtraction below needs a real position. For "\n 42
    // " first is 2 and the last non-blank is 3, so the length is 3 - 2 + 1 = 2 and the result is
    // "42".
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string textOf(const xmlNode* node)
{
    if (node == nullptr)
        return {};
    // xmlNodeGetContent joins the text of all descendants and returns a copy that has to be freed,
    // hence the owner.
    XmlCharPtr content(xmlNodeGetContent(node));
    return content ? trimmed(reinterpret_cast<const char*>(content.get())) : std::string();
}

// A multilingual name: the Italian one, else the English one, else the first.
std::string multilingualName(const xmlNode* names)
{
    std::string first;
    std::string english;
    for (xmlNode* name : children(names, "Name")) {
        // xmlNodeGetLang also looks at the ancestors, so a Name without its own xml:lang takes the
        // language of the element around it.
        XmlCharPtr lang(xmlNodeGetLang(name));
        const std::string language = lang ? reinterpret_cast<const char*>(lang.get()) : "";
        const std::string text = textOf(name);
        // The comparison is exact: "it-IT" or "IT" does not count as Italian and can only be
        // chosen as the first name. An Italian entry ends the search at once, even when its text
        // is empty.
        if (language == "it")
            return text;
        // Empty texts do not fill english or first, so a later entry with a real text can still
        // take the place.
        if (language == "en" && english.empty())
            english = text;
        if (first.empty())
            first = text;
    }
    return english.empty() ? first : english;
}

// A missing attribute and an empty one both come back as an empty string.
std::string attributeOf(const xmlNode* node, const char* name)
{
    XmlCharPtr value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    return value ? trimmed(reinterpret_cast<const char*>(value.get())) : std::string();
}

// What the service's certificates are for, as its extensions say: the
// additional service information, and the qualifiers of its qualification
// entries. A service that names website authentication and neither
// signatures nor seals issues certificates that sign nothing.
bool issuesForWebsitesOnly(const xmlNode* information)
{
    // Both kinds of statement are gathered into one list, so a signature usage in any extension
    // outweighs a website usage in any other.
    std::vector<std::string> usages;
    for (xmlNode* extension :
         children(child(information, "ServiceInformationExtensions"), "Extension")) {
        for (xmlNode* additional : children(extension, "AdditionalServiceInformation"))
            usages.push_back(textOf(child(additional, "URI")));
        for (xmlNode* qualifications :
             children(extension, "Qualifications", qualificationsNamespace))
            for (xmlNode* element :
                 children(qualifications, "QualificationElement", qualificationsNamespace))
                for (xmlNode* qualifiers : children(element, "Qualifiers", qualificationsNamespace))
                    for (xmlNode* qualifier :
                         children(qualifiers, "Qualifier", qualificationsNamespace))
                        usages.push_back(attributeOf(qualifier, "uri"));
    }
    bool website = false;
    bool signatures = false;
    for (const std::string& usage : usages) {
        // rfind with position 0 tests only the start of the text, which makes it a prefix check.
        // URIs outside this prefix have no effect on either flag.
        if (usage.rfind(usagePrefix, 0) != 0)
            continue;
        const std::string name = usage.substr(std::strlen(usagePrefix));
        website = website || name == "ForWebSiteAuthentication" || name == "QCForWSA";
        signatures = signatures || name == "ForeSignatures" || name == "ForeSeals" ||
                     name == "QCForESig" || name == "QCForESeal";
    }
    // A service that states no usage at all gives false and so remains eligible as an authority.
    // Website authentication alone gives true; together with ForeSeals, for example, it gives
    // false.
    return website && !signatures;
}

TrustService readService(xmlNode* service, const std::string& provider)
{
    TrustService read;
    read.provider = provider;
    xmlNode* information = child(service, "ServiceInformation");
    read.type = textOf(child(information, "ServiceTypeIdentifier"));
    read.status = textOf(child(information, "ServiceStatus"));
    read.name = multilingualName(child(information, "ServiceName"));
    read.websiteOnly = issuesForWebsitesOnly(information);
    // One service may carry several certificates, spread over several DigitalId elements. A
    // DigitalId that holds no X509Certificate adds nothing and is not counted as undecodable.
    for (xmlNode* digitalId : children(child(information, "ServiceDigitalIdentity"), "DigitalId"))
        for (xmlNode* cert : children(digitalId, "X509Certificate")) {
            Der der = decodeListCertificate(textOf(cert));
            // A certificate that cannot be decoded is counted and skipped, so one bad entry does
            // not cost the service its other certificates or stop the reading of the list.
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
    // A reference into the result, filled as the reading goes on: after an error below, the list
    // may hold some scheme facts, so callers must look at ok first.
    TrustedList& list = reading.list;
    list.version = textOf(child(scheme, "TSLVersionIdentifier"));
    list.sequenceNumber = textOf(child(scheme, "TSLSequenceNumber"));
    list.issued = textOf(child(scheme, "ListIssueDateTime"));
    list.nextUpdate = textOf(path(scheme, {"NextUpdate", "dateTime"}));
    list.territory = textOf(child(scheme, "SchemeTerritory"));
    list.schemeName = multilingualName(child(scheme, "SchemeName"));
    // Only presence is required. Sequence number and date stay text as written and are not parsed
    // here; nextUpdate may be empty.
    if (scheme == nullptr || list.sequenceNumber.empty() || list.issued.empty()) {
        reading.error = "la lista di fiducia non ha numero di sequenza o data di emissione";
        return reading;
    }
    // A list without providers is still read successfully, with no services, so ok does not
    // promise that there is anything to import.
    for (xmlNode* provider :
         children(child(root, "TrustServiceProviderList"), "TrustServiceProvider")) {
        const std::string providerName =
            multilingualName(path(provider, {"TSPInformation", "TSPName"}));
        for (xmlNode* service : children(child(provider, "TSPServices"), "TSPService"))
            list.services.push_back(readService(service, providerName));
    }
    reading.ok = true;
    return reading;
}

namespace {

// The test shared by the two functions below, so that they divide the same set: with three granted
// CA/QC services, one of them for websites only, isGrantedAuthority accepts two and
// websiteOnlyServices returns 1. Both URIs must match exactly.
bool isGrantedCaQc(const TrustService& service)
{
    return service.type == serviceTypeCaQc && service.status == statusGranted;
}

} // namespace

bool isGrantedAuthority(const TrustService& service)
{
    return isGrantedCaQc(service) && !service.websiteOnly;
}

int websiteOnlyServices(const TrustedList& list)
{
    int count = 0;
    for (const TrustService& service : list.services)
        if (isGrantedCaQc(service) && service.websiteOnly)
            ++count;
    return count;
}

} // namespace trustlist
