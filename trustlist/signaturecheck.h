// Checks the list's enveloped XML signature with xmlsec (OpenSSL back end)
// against the key of the certificate the administrator names: the key
// information the list carries is never trusted, only the administrator's
// certificate is.
#pragma once

#include <string>

#include <libxml/tree.h>

#include "certificates.h"

namespace trustlist {

// Sets xmlsec and its crypto back end up for the process and tears them down
// again; one lives in main() while lists are checked.
class XmlSecLibrary
{
public:
    XmlSecLibrary();
    ~XmlSecLibrary();
    XmlSecLibrary(const XmlSecLibrary&) = delete;
    XmlSecLibrary& operator=(const XmlSecLibrary&) = delete;

    bool ready() const { return initialised; }

private:
    bool initialised = false;
    int stage = 0; // how far the set-up went, undone in reverse
};

struct SignatureCheck
{
    bool valid = false;
    std::string error;  // why not, in Italian
    std::string signer; // the signer certificate's subject, when valid
    std::string notice; // a doubt that does not refuse the list, in Italian
};

// Valid only when the root element holds exactly one ds:Signature, of a
// shape that costs nothing out of proportion to check, whose signature
// verifies with the key of `signer`, and one of whose references is the
// whole document. A signer certificate whose validity has ended still
// checks the signature, with a notice: an administrator may import an older
// list on purpose.
SignatureCheck checkEnvelopedSignature(xmlDoc* doc, const SignerCertificate& signer);

} // namespace trustlist
