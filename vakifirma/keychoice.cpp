/*
 * Chooses the signing certificate among those read from the device and moves the session to its
 * slot. An explicit CKA_ID decides alone; without one the device must hold exactly one signature
 * certificate. Each failure returns a KeyChoice with only its error set, which callers must test
 * before using the id or the certificate.
 */
#include "keychoice.h"

#include <QString>

#include "cardlib/device/signingkeys.h"
#include "commandline.h"
#include "tokensession.h"

namespace vakifirma {
namespace {

using kv::device::DeviceCertificate;

// The session moved to the certificate's slot, for the login and the
// signature with its key.
KeyChoice chosen(const DeviceCertificate& found)
{
    KeyChoice choice;
    // The move comes first, so a session that could not reach the slot never yields an id that
    // looks usable.
    if (const kv::device::Outcome moved = kv::device::useTokenOf(found); !moved.ok()) {
        choice.error = "Impossibile aprire la sessione sul dispositivo: " + libraryError(moved);
        return choice;
    }
    choice.id = found.id;
    choice.certDer = found.der;
    return choice;
}

std::string commonName(const DeviceCertificate& cert)
{
    // One byte per character (Latin-1), printed as UTF-8.
    return !cert.commonName.empty()
               ? QString::fromLatin1(cert.commonName.data(), int(cert.commonName.size()))
                     .toStdString()
               : "(senza nome)";
}

} // namespace

KeyChoice chooseKey(const std::optional<std::string>& requested)
{
    KeyChoice choice;
    std::vector<DeviceCertificate> certs;
    if (const kv::device::Outcome read = kv::device::readSigningCertificates(certs); !read.ok()) {
        choice.error =
            "Errore nella lettura dei certificati dal dispositivo: " + libraryError(read);
        return choice;
    }
    if (requested) {
        // The search covers the whole list, not just the signature certificates, so an explicit id
        // can pick one that the automatic choice would pass over. The first match wins.
        for (const DeviceCertificate& found : certs)
            if (found.id == *requested)
                return chosen(found);
        choice.error =
            "Nessun certificato con CKA_ID " + keyIdText(*requested) + " sul dispositivo";
        return choice;
    }
    // The signature certificates come first.
    const std::size_t signing = kv::device::signatureCount(certs);
    // With one signature certificate and two others the count is 1, and front() is the right one
    // only because of that order.
    if (signing == 1)
        return chosen(certs.front());
    if (signing == 0) {
        choice.error = "Nessun certificato di firma (non ripudio) sul dispositivo";
        return choice;
    }
    choice.error = "Il dispositivo ha " + std::to_string(signing) +
                   " certificati di firma: indicare quale usare con --id";
    // Stops at the signature count, so the ids offered leave out the certificates listed after it.
    for (std::size_t i = 0; i < signing; ++i)
        choice.error += "\n  --id " + keyIdText(certs[i].id) + "  " + commonName(certs[i]);
    return choice;
}

} // namespace vakifirma
