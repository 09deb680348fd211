// The keys a file can be signed with, found as every signer of the program
// finds them (the command-line signer and the window): the certificates of
// every token of the reader, each once, the signature (non-repudiation) ones
// first. A card driven by OpenSC keeps its signature certificate in a token
// of its own, after the card's first PIN's; a list of the first token alone
// would never show it.
#pragma once

#include <string>
#include <vector>

#include "cardlib/device/outcome.h"
#include "cardlib/kvP11.h"

namespace kv::device {

struct DeviceCertificate
{
    unsigned long slot = 0;         // the token holding it
    std::string id;                 // CKA_ID of the certificate and of its key
    std::vector<unsigned char> der; // the certificate
    std::string commonName;         // the subject's, Latin-1; empty when absent
    bool nonRepudiation = false;    // a signature certificate
    bool qualified = false;         // qualifiedSignature()
};

// A qualified signature certificate, as the certificate list marks it: its
// issuer is trusted and its key usage has non-repudiation.
bool qualifiedSignature(const certData& record);

// Every certificate of the open session's reader (kvReadReaderCerts, no
// login needed), the signature ones first, each group in the order read.
// The session is back on its own slot on success.
Outcome readSigningCertificates(std::vector<DeviceCertificate>& certs);

// How many of `certs`, from the first, are signature certificates.
std::size_t signatureCount(const std::vector<DeviceCertificate>& certs);

// The session moved to the certificate's token, for the login and the
// signatures with its key.
Outcome useTokenOf(const DeviceCertificate& cert);

} // namespace kv::device
