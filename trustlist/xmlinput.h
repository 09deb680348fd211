// Reads the trusted list's XML from a file that comes from outside (an
// administrator's download): nothing is fetched from the network, no
// external entity or DTD is loaded, and a document that declares a DTD at all
// is refused, since a trusted list never has one.
#pragma once

#include <string>

#include "xmlowners.h"

namespace trustlist {

struct XmlInput
{
    XmlDocPtr doc;     // null when refused
    std::string error; // why, in Italian, when refused
};

XmlInput readXmlFile(const std::string& path);

// The same for a document already in memory; `name` stands for its file in
// the messages.
XmlInput readXmlText(const std::string& text, const std::string& name);

// Makes libxml2 refuse every external resource it might be asked for, for
// the whole process (parsing, and the signature check's references).
void refuseExternalResources();

} // namespace trustlist
