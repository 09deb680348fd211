// What the importer reads from a trusted list of qualified trust services
// (the XML format the EU member states publish): the scheme's facts and each
// service's type, current status and certificates.
#pragma once

#include <string>
#include <vector>

#include <libxml/tree.h>

#include "certificates.h"

namespace trustlist {

constexpr const char* serviceTypeCaQc = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
constexpr const char* statusGranted = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted";

struct TrustService
{
    std::string provider; // the provider's name
    std::string name;     // the service's name
    std::string type;     // ServiceTypeIdentifier
    std::string status;   // ServiceStatus: the current one
    std::vector<Der> certificates;
    int undecodable = 0; // X509Certificate texts that were not a certificate
    // Its extensions say it issues website-authentication certificates and
    // nothing for signatures or seals.
    bool websiteOnly = false;
};

struct TrustedList
{
    std::string schemeName;
    std::string territory;
    std::string version; // TSLVersionIdentifier
    std::string sequenceNumber;
    std::string issued;     // ListIssueDateTime as written
    std::string nextUpdate; // NextUpdate/dateTime as written; empty for a closed list
    std::vector<TrustService> services;
};

struct ListReading
{
    bool ok = false;
    std::string error; // in Italian, when not ok
    TrustedList list;
};

ListReading readTrustedList(xmlDoc* doc);

// The services an installation trusts: qualified-certificate authorities
// whose current status is granted and that issue certificates for
// signatures or seals, not for websites only.
bool isGrantedAuthority(const TrustService& service);

// Granted CA/QC services left out because they serve websites only.
int websiteOnlyServices(const TrustedList& list);

} // namespace trustlist
