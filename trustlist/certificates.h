// The X.509 certificates the importer handles: the administrator's signer
// certificate, and the authorities' certificates the list carries in base64.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace trustlist {

using Der = std::vector<unsigned char>;

struct SignerCertificate
{
    Der der;
    std::string subject;     // one line, RFC 2253
    std::string fingerprint; // SHA-256, hexadecimal pairs joined by ':'
    std::string notAfter;    // end of validity, as OpenSSL prints it
    bool expired = false;    // its validity ended before now
    std::string error;       // why it cannot be used, in Italian
    bool unreadable = false; // the file itself could not be read
};

// A certificate file in PEM or DER; `now` judges its validity.
SignerCertificate readSignerCertificate(const std::string& path, std::time_t now);

// The DER bytes of a list's X509Certificate text (base64, whitespace
// allowed); empty when the text is not exactly one certificate.
Der decodeListCertificate(const std::string& base64);

// One line naming the certificate's subject; empty when it does not decode.
std::string subjectOf(const Der& der);

// The certificate as one PEM block; empty when it does not decode.
std::string pemOf(const Der& der);

} // namespace trustlist
